// The Hercules Graphics Card as the tool programs it: 6845 CRT controller at 3B4h/3B5h
// (registers R0 to R17), display mode control 3B8h, configuration switch 3BFh, 64 KB of
// display memory at segment B000h; and the PC BIOS ROM's 8x8 patterns of codes 0 to 127
// at F000:FA6Eh. What the card shows is decided from its ports and memory alone: the
// terminal mirror and the PNG snapshot read it through `hercules_view()` and the shown page's
// accessors below.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t hercules_segment = 0xB000;
inline constexpr size_t hercules_memory_bytes = 65536;
// Page 0 is the first half of the display memory; page 1 (B800h) the second half.
inline constexpr size_t hercules_page_bytes = 32768;
inline constexpr uint16_t hercules_rom_segment = 0xF000;
// Code c's 8 pattern bytes lie at F000:FA6Eh + 8c, top row first, bit 7 leftmost.
inline constexpr uint16_t hercules_rom_font_offset = 0xFA6E;

// Graphics page: 720x348, one bit a pixel, scan line y at 8192 * (y % 4) + 90 * (y / 4).
inline constexpr int hercules_width_px = 720;
inline constexpr int hercules_height_px = 348;
inline constexpr int hercules_line_bytes = 90;
inline constexpr int hercules_bank_bytes = 8192;
// Text page: 80x25 character/attribute words from offset 0.
inline constexpr int hercules_text_columns = 80;
inline constexpr int hercules_text_rows = 25;

// Mode control (3B8h) and configuration switch (3BFh) bits the card obeys.
inline constexpr uint8_t hercules_mode_graphics = 0x02;
inline constexpr uint8_t hercules_mode_video_on = 0x08;
inline constexpr uint8_t hercules_mode_blink = 0x20;
inline constexpr uint8_t hercules_mode_page1 = 0x80;
inline constexpr uint8_t hercules_config_allow_graphics = 0x01;
inline constexpr uint8_t hercules_config_upper_page = 0x02;

struct HerculesPortWrite {
    uint16_t port;  // port number written
    uint8_t value;  // byte written
};

// Enough for several mode switches (each is 30 writes); later writes are only counted.
inline constexpr size_t hercules_port_log_capacity = 512;

struct HerculesCard {
    uint8_t crtc_index;                      // last value written to 3B4h
    uint8_t crtc[18];                        // 6845 registers R0..R17
    uint8_t mode_control;                    // last value written to 3B8h
    uint8_t config_switch;                   // last value written to 3BFh
    uint8_t status_toggle;                   // flips on each read of 3BAh, so retrace waits end
    uint8_t memory[hercules_memory_bytes];   // display memory B000:0000..FFFF
    HerculesPortWrite port_log[hercules_port_log_capacity];  // port_out calls, oldest first
    size_t port_log_count;                   // port_out calls since the log was cleared
};

extern HerculesCard hercules_card;

// Port output and input. Every port_out is logged; the card takes 3B4h, 3B5h, 3B8h and
// 3BFh and ignores the rest. Reads: 3B5h gives R14..R17 (the others are write-only and read
// 0), 3BAh the status (retrace bits toggling), every other port FFh.
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);

// A byte of memory by real-mode address (segment * 16 + offset): display memory at
// B0000h..B7FFFh, and B8000h..BFFFFh while the configuration switch enables the upper
// page; the ROM patterns at F000:FA6Eh (read only, codes 0 to 127). Writes elsewhere are
// ignored, reads elsewhere give FFh.
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t peek_byte(uint16_t segment, uint16_t offset);
// REP STOSB and REP STOSW: `count` bytes (words) from segment:offset, the offset wrapping
// within the segment; each byte lands where poke_byte would put it.
void fill_bytes(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count);
void fill_words(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count);

// What the card displays now, from its mode control and configuration alone: nothing
// while video is off; the graphics page when mode control asks for graphics and the
// configuration switch allows it; otherwise the 80x25 text page.
enum class HerculesView { off, text, graphics };
HerculesView hercules_view();
// Offset in `memory` of the graphics page shown: 8000h when page 1 is selected and the
// upper page is enabled, else 0.
size_t hercules_shown_page_offset();

// What readers of the screen take from the card, so that none works out its memory layout:
// the shown graphics page's scan line y (0 to 347), its 90 bytes with bit 7 leftmost, and
// whether pixel (x, y) is lit there;
const uint8_t* hercules_shown_line(int y);
bool hercules_shown_pixel(int x, int y);
// the text page's character and attribute at row, column, counted from the 6845's start
// address (R12, R13, in words; the 16 KB text window wraps);
struct HerculesTextCell {
    uint8_t code;
    uint8_t attr;
};
HerculesTextCell hercules_text_cell(int row, int column);
// and the ROM's 8x8 pattern of `code` (0 to 127), top row first.
const uint8_t* hercules_rom_glyph(uint8_t code);

// Empties the port log (the card's state stays).
void clear_hercules_port_log();

// Power-on state: registers, ports and memory zero, log empty.
void reset_hercules_card();
