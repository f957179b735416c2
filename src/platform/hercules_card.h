// The Hercules Graphics Card as the tool programs it: 6845 CRT controller at 3B4h/3B5h
// (registers R0 to R17), display mode control 3B8h, configuration switch 3BFh, 64 KB of
// display memory at segment B000h; and the PC BIOS ROM's 8x8 patterns of codes 0 to 127
// at F000:FA6Eh. What the card shows is decided from its ports and memory alone.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t hercules_segment = 0xB000;
inline constexpr size_t hercules_memory_bytes = 65536;

struct HerculesCard {
    uint8_t crtc_index;                      // last value written to 3B4h
    uint8_t crtc[18];                        // 6845 registers R0..R17
    uint8_t mode_control;                    // last value written to 3B8h
    uint8_t config_switch;                   // last value written to 3BFh
    uint8_t memory[hercules_memory_bytes];   // display memory B000:0000..FFFF
};

extern HerculesCard hercules_card;

// Port output and input of the card's ports (other ports are ignored / read FFh).
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);

// A byte of memory by real-mode address: B000h display memory, or the ROM patterns at
// F000:FA6Eh (read only). Writes elsewhere are ignored, reads give FFh.
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t peek_byte(uint16_t segment, uint16_t offset);

// What the card displays now, from its mode control and configuration.
enum class HerculesView { off, text, graphics };
HerculesView hercules_view();

void reset_hercules_card();
