// What each terminal cell of the live mirror shows, read from the device models alone:
// one terminal cell per text cell of the emulated screen. A character cell shows its
// code page 437 glyph; a cell of pixels that teletype did not write shows its 8 x
// cell-height pixels as a 2 x 4 braille pattern (a dot is lit when any pixel of its
// sub-block is not 0). The Hercules page is read from the card's memory; on its graphics
// page a cell that holds exactly a glyph as the page's text renderer draws it (an 8x8
// pattern stretched to 14 lines) shows as that character. No ncurses here, so tests
// check the cells without a terminal.
#pragma once
#include <cstdint>
#include <string>

inline constexpr uint8_t cell_underline = 1;
inline constexpr uint8_t cell_reverse = 2;

struct MirrorCell {
    char32_t glyph;   // the Unicode character shown; never a control
    uint8_t fg;       // foreground, an EGA colour index 0 to 15
    uint8_t bg;       // background, an EGA colour index 0 to 15
    uint8_t style;    // cell_underline, cell_reverse
    bool operator==(const MirrorCell&) const = default;
};

struct MirrorShape {
    int columns;          // cells across the emulated screen (40, 80 or 90)
    int rows;             // cells down (25 or 30)
    bool from_hercules;   // the Hercules card is the screen shown
    bool graphics;        // the screen shows pixels (cells are drawn from them)
    bool cursor_visible;  // a text screen shows its cursor
    int cursor_row;
    int cursor_column;
};

// The screen that the monitor shows now: the adapter's mode, or the Hercules page.
MirrorShape mirror_shape();

// The cell at row, column of the screen shown now (inside mirror_shape()).
MirrorCell mirror_cell(int row, int column);

// One whole row as UTF-8 text, cell by cell; with `ascii` as 7-bit stand-ins.
std::string mirror_row_text(int row, bool ascii);

// The EGA colour index nearest to 0xRRGGBB.
uint8_t rgb_to_ega(uint32_t rgb);
