// The Hercules card, programmed directly since the graphics library does not know it:
// switching between the 720x348 graphics page and the 80x25 text mode, the glyph renderer
// that draws text on the page in cells of 8x14 pixels stretched from the ROM's 8x8
// patterns, and the line primitive. Everything reaches the card through its ports and
// display memory, and nothing here calls DOS, so the text-mode switch may run inside the
// critical-error handler.
#include "display/hercules.h"

#include <cstdlib>

#include "display/text_cursor.h"
#include "pc/video/bresenham.h"
#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

int16_t hercules_active = 0;

namespace {

constexpr int crtc_register_count = 14;
// R0..R13 for the 720x348 page and for the 80x25 text mode, in the order they are written.
constexpr uint8_t graphics_crtc[crtc_register_count] = {0x36, 0x2D, 0x2F, 0x07, 0x5B, 0x00, 0x57,
                                                        0x57, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t text_crtc[crtc_register_count] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19,
                                                    0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00};

constexpr uint8_t graphics_config = 0x03;  // graphics allowed, upper page enabled
constexpr uint8_t graphics_mode = 0x0A;    // graphics, video on, page 0
constexpr uint8_t text_config = 0x00;
constexpr uint8_t text_mode = 0x28;        // text, video on, blinking

// The text grid on the page: 25 rows of 14 scan lines, 90 columns of one byte each.
constexpr int16_t grid_rows = 25;
constexpr int16_t grid_columns = 90;
constexpr int cell_lines = 14;

void clear_page()
{
    fill_bytes(hercules_segment, 0, 0, hercules_page_bytes);
}

void program_card(uint8_t config, uint8_t mode, const uint8_t* crtc)
{
    port_out(0x3BF, config);
    port_out(0x3B8, mode);
    for (int r = 0; r < crtc_register_count; ++r) {
        port_out(0x3B4, uint8_t(r));
        port_out(0x3B5, crtc[r]);
    }
}

uint16_t line_offset(int y)
{
    return uint16_t(hercules_bank_bytes * (y % 4) + hercules_line_bytes * (y / 4));
}

// The 8 pattern rows of a code: the ROM's for 0 to 127; the ROM has none above, so those
// come from the 8x8 font of the same host package (8Fh, the unit of the axis labels, too).
void load_pattern(uint8_t code, uint8_t pattern[8])
{
    for (int k = 0; k < 8; ++k) {
        pattern[k] = code < 128 ? peek_byte(hercules_rom_segment, uint16_t(hercules_rom_font_offset + 8 * code + k))
                                : font_8x8[code * 8 + k];
    }
}

// Each pair of pattern rows becomes three scan lines (first, both, second); two blank
// lines end the cell. Whole bytes are written, so the cell's old glyph is gone.
void draw_glyph(uint8_t code, int16_t row, int16_t column)
{
    // The cursor rules keep the cell on the grid; a position set outside it draws nothing
    // rather than writing over memory that belongs to no cell.
    if (row < 0 || row >= grid_rows || column < 0 || column >= grid_columns) return;
    uint8_t p[8];
    load_pattern(code, p);
    const uint8_t lines[cell_lines] = {p[0], uint8_t(p[0] | p[1]), p[1], p[2], uint8_t(p[2] | p[3]), p[3], p[4],
                                       uint8_t(p[4] | p[5]), p[5], p[6], uint8_t(p[6] | p[7]), p[7], 0, 0};
    for (int i = 0; i < cell_lines; ++i) {
        int y = cell_lines * row + i;
        poke_byte(hercules_segment, uint16_t(line_offset(y) + column), lines[i]);
    }
}

// The page never scrolls: past the last row the text is written over row 24 again.
void keep_row_on_page()
{
    if (text_cursor.row > grid_rows - 1) text_cursor.row = grid_rows - 1;
}

void advance_to(int16_t column)
{
    text_cursor.column = column;
    if (text_cursor.column >= grid_columns) {
        text_cursor.column = 0;
        ++text_cursor.row;
    }
    keep_row_on_page();
}

void advance()
{
    advance_to(int16_t(text_cursor.column + 1));
}

void set_pixel(int x, int y)
{
    if (x < 0 || x >= hercules_width_px || y < 0 || y >= hercules_height_px) return;
    uint16_t offset = uint16_t(line_offset(y) + x / 8);
    uint8_t bit = uint8_t(0x80 >> (x % 8));
    poke_byte(hercules_segment, offset, uint8_t(peek_byte(hercules_segment, offset) | bit));
}

}  // namespace

void hercules_graphics_on()
{
    clear_page();
    hercules_active = 1;
    program_card(graphics_config, graphics_mode, graphics_crtc);
    clear_page();
    set_cursor(0, 0);
}

void hercules_text_on()
{
    clear_page();
    program_card(text_config, text_mode, text_crtc);
    // 16384 words of 0720h: a space with the normal attribute in every cell.
    fill_words(hercules_segment, 0, 0x0720, hercules_page_bytes / 2);
    hercules_active = 0;
    set_cursor(0, 0);
}

void hercules_print(const char* text)
{
    for (const char* p = text; *p; ++p) {
        uint8_t b = static_cast<uint8_t>(*p);
        switch (b) {
        case 7:
            bios_teletype(7, 15);
            advance();
            break;
        case 8:
            if (text_cursor.column > 0) --text_cursor.column;
            break;
        case 9: advance_to(int16_t((text_cursor.column / 8 + 1) * 8)); break;
        case 10:
            ++text_cursor.row;
            text_cursor.column = 0;
            keep_row_on_page();
            break;
        case 12: text_cursor = TextCursor{0, 0}; break;
        case 13: text_cursor.column = 0; break;
        default:
            draw_glyph(b, text_cursor.row, text_cursor.column);
            advance();
            break;
        }
    }
}

// Bresenham's line, both end points included; pixels off the page are skipped one by one,
// so a line that leaves the page still has its visible part drawn where it would lie.
void hercules_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    bresenham_line(x1, y1, x2, y2, set_pixel);
}

void reset_hercules()
{
    hercules_active = 0;
}
