// Placeholder until the Hercules card model lands.
#include "platform/hercules_card.h"

#include <cstring>

#include "platform/pc_fonts.h"
#include "platform/video.h"

// Keeps the register and display memory state that port_out and poke_byte write, and from which
// hercules_view works out what is shown. A write to 3B8h also makes this card the screen owner.
HerculesCard hercules_card;

void port_out(uint16_t port, uint8_t value)
{
    switch (port) {
    case 0x3B4: hercules_card.crtc_index = value; break;
    case 0x3B5:
        // An index of 18 or more drops the value, since writing it would run past the register
        // array.
        if (hercules_card.crtc_index < 18) hercules_card.crtc[hercules_card.crtc_index] = value;
        break;
    case 0x3B8:
        hercules_card.mode_control = value;
        screen_owner = ScreenOwner::hercules;
        break;
    case 0x3BF: hercules_card.config_switch = value; break;
    default: break;
    }
}

uint8_t port_in(uint16_t)
{
    return 0xFF;
}

void poke_byte(uint16_t segment, uint16_t offset, uint8_t value)
{
    if (segment == hercules_segment) hercules_card.memory[offset] = value;
}

uint8_t peek_byte(uint16_t segment, uint16_t offset)
{
    if (segment == hercules_segment) return hercules_card.memory[offset];
    return 0xFF;
}

HerculesView hercules_view()
{
    // Bit 08h is tested first: 02h gives off, 08h text and 0Ah graphics.
    if (!(hercules_card.mode_control & 0x08)) return HerculesView::off;
    return (hercules_card.mode_control & 0x02) ? HerculesView::graphics : HerculesView::text;
}

void reset_hercules_card()
{
    memset(&hercules_card, 0, sizeof hercules_card);
}
