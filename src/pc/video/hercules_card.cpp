// The Hercules card model: port decoding, the 6845 register file, the display memory
// window of segment B000h and the ROM character patterns. The model only stores what it is
// given; whether the monitor shows graphics, text or nothing follows from the mode
// control and configuration bytes, as on the real card, where a graphics request that the
// configuration switch does not allow leaves the card in text mode.
#include "pc/video/hercules_card.h"

#include <cstring>

#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

HerculesCard hercules_card;

namespace {

constexpr uint32_t memory_base = uint32_t(hercules_segment) * 16;
constexpr uint32_t upper_page_base = memory_base + hercules_page_bytes;
constexpr uint32_t memory_end = memory_base + hercules_memory_bytes;
constexpr uint32_t rom_font_base = uint32_t(hercules_rom_segment) * 16 + hercules_rom_font_offset;
constexpr uint32_t rom_font_end = rom_font_base + 128 * 8;

uint32_t linear(uint16_t segment, uint16_t offset)
{
    return uint32_t(segment) * 16 + offset;
}

// Index in `memory` of a real-mode address, or -1 where the card answers nothing.
long memory_index(uint32_t address)
{
    if (address < memory_base || address >= memory_end) return -1;
    if (address >= upper_page_base && !(hercules_card.config_switch & hercules_config_upper_page)) return -1;
    return long(address - memory_base);
}

void log_port_write(uint16_t port, uint8_t value)
{
    if (hercules_card.port_log_count < hercules_port_log_capacity)
        hercules_card.port_log[hercules_card.port_log_count] = HerculesPortWrite{port, value};
    ++hercules_card.port_log_count;
}

}  // namespace

void port_out(uint16_t port, uint8_t value)
{
    log_port_write(port, value);
    switch (port) {
    case 0x3B4: hercules_card.crtc_index = value; break;
    case 0x3B5:
        if (hercules_card.crtc_index < sizeof hercules_card.crtc) hercules_card.crtc[hercules_card.crtc_index] = value;
        break;
    case 0x3B8:
        hercules_card.mode_control = value;
        screen_owner = ScreenOwner::hercules;
        break;
    case 0x3BF: hercules_card.config_switch = value; break;
    default: return;
    }
    ++video.change_count;
}

uint8_t port_in(uint16_t port)
{
    switch (port) {
    case 0x3B5:
        // Only the cursor address (R14, R15) and light pen (R16, R17) registers read back.
        if (hercules_card.crtc_index >= 14 && hercules_card.crtc_index < 18)
            return hercules_card.crtc[hercules_card.crtc_index];
        return 0;
    case 0x3BA:
        // Bit 7 (vertical retrace) and bit 0 (horizontal retrace) change from read to read,
        // which is also how detection code tells a Hercules card from a plain MDA.
        hercules_card.status_toggle ^= 0x81;
        return uint8_t(0x70 | hercules_card.status_toggle);
    default: return 0xFF;
    }
}

void poke_byte(uint16_t segment, uint16_t offset, uint8_t value)
{
    long index = memory_index(linear(segment, offset));
    if (index < 0) return;
    hercules_card.memory[index] = value;
    ++video.change_count;
}

uint8_t peek_byte(uint16_t segment, uint16_t offset)
{
    uint32_t address = linear(segment, offset);
    if (address >= rom_font_base && address < rom_font_end) return font_8x8[address - rom_font_base];
    long index = memory_index(address);
    return index < 0 ? 0xFF : hercules_card.memory[index];
}

namespace {

// Bytes `count` from `address` on: how many of them (from the first) lie in what the card
// answers, with where they start in `memory`; 0 when the first is outside it.
uint32_t answered_run(uint32_t address, uint32_t count, long* index)
{
    *index = memory_index(address);
    if (*index < 0) return 0;
    uint32_t end = (hercules_card.config_switch & hercules_config_upper_page) ? memory_end : upper_page_base;
    return count < end - address ? count : end - address;
}

// The string store of REP STOSB/STOSW: `bytes` bytes from segment:offset, the offset
// wrapping within the segment, `low` at even and `high` at odd distances from the start.
// Each byte lands where poke_byte would put it and counts as one change, as a poke does.
void store_string(uint16_t segment, uint16_t offset, uint8_t low, uint8_t high, uint32_t bytes)
{
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t piece = 65536u - offset;
        if (piece > bytes - done) piece = bytes - done;
        long index = -1;
        uint32_t run = answered_run(linear(segment, offset), piece, &index);
        if (run == 0) {
            run = 1;  // a byte the card does not answer: nothing stored
        } else {
            uint8_t* to = hercules_card.memory + index;
            if (low == high) {
                memset(to, low, run);
            } else {
                // The first pair, then what is already stored copied on in doubling pieces.
                to[0] = done % 2 ? high : low;
                if (run > 1) to[1] = done % 2 ? low : high;
                for (uint32_t have = 2; have < run; have *= 2) memcpy(to + have, to, have < run - have ? have : run - have);
            }
            video.change_count += run;
        }
        offset = uint16_t(offset + run);
        done += run;
    }
}

}  // namespace

void fill_bytes(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count)
{
    store_string(segment, offset, value, value, count);
}

void fill_words(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count)
{
    store_string(segment, offset, uint8_t(word), uint8_t(word >> 8), 2 * count);
}

HerculesView hercules_view()
{
    if (!(hercules_card.mode_control & hercules_mode_video_on)) return HerculesView::off;
    bool graphics = (hercules_card.mode_control & hercules_mode_graphics) &&
                    (hercules_card.config_switch & hercules_config_allow_graphics);
    return graphics ? HerculesView::graphics : HerculesView::text;
}

size_t hercules_shown_page_offset()
{
    bool page1 = (hercules_card.mode_control & hercules_mode_page1) &&
                 (hercules_card.config_switch & hercules_config_upper_page);
    return page1 ? hercules_page_bytes : 0;
}

const uint8_t* hercules_shown_line(int y)
{
    return hercules_card.memory + hercules_shown_page_offset() + size_t(hercules_bank_bytes) * size_t(y % 4) +
           size_t(hercules_line_bytes) * size_t(y / 4);
}

bool hercules_shown_pixel(int x, int y)
{
    return (hercules_shown_line(y)[x / 8] >> (7 - x % 8)) & 1;
}

HerculesTextCell hercules_text_cell(int row, int column)
{
    const size_t start = (size_t(hercules_card.crtc[12] & 0x3F) << 8) | hercules_card.crtc[13];
    const size_t word = (start + size_t(row) * hercules_text_columns + size_t(column)) & 0x3FFF;
    return {hercules_card.memory[2 * word], hercules_card.memory[2 * word + 1]};
}

const uint8_t* hercules_rom_glyph(uint8_t code)
{
    return font_8x8 + 8 * size_t(code & 0x7F);
}

void clear_hercules_port_log()
{
    hercules_card.port_log_count = 0;
}

void reset_hercules_card()
{
    // The card's storage starts zero, as static storage does, and nothing touches it
    // before the first reset of the process: that reset leaves its 64 KB alone, so a run
    // that never uses the card never has them backed by the host.
    static bool touched = false;
    if (touched) memset(&hercules_card, 0, sizeof hercules_card);
    touched = true;
}
