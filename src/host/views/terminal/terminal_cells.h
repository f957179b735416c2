// What each terminal cell of the live mirror shows, read from the device models alone:
// one terminal cell per text cell of the emulated screen. A character cell shows its
// code page 437 glyph; a cell of pixels that teletype did not write shows its 8 x
// cell-height pixels as a 2 x 4 braille pattern (a dot is lit when any pixel of its
// sub-block is not 0). The Hercules page is read from the card's memory; on its graphics
// page a cell that holds exactly a glyph as the page's text renderer draws it (an 8x8
// pattern stretched to 14 lines) shows as that character. For a view fitted to a terminal
// of another size (terminal_fit.h) the same is read by boxes of pixels and runs of text.
// No ncurses here, so tests check the cells without a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/views/terminal/terminal_fit.h"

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

// The screen shown now as the fitting sees it: its cells and, on a graphics screen, its pixels.
FitScreen mirror_fit_screen();

// Whether the cell holds text: a character that is not blank, written by teletype or drawn
// by the Hercules page's renderer on a graphics screen, any visible cell on a text screen.
bool mirror_text_cell(int row, int column);

// The runs of text on a row of a graphics screen (terminal_fit.h): text cells, joined over
// single empty cells, broken at two or more, and at a cell the cursor was placed at after
// the run began (so each axis label, written from its own place, is a run of its own,
// while a prompt written over old labels stays one). On the Hercules page a
// character alone on its row is no run: a few plot lines can look like one. `text_cells` gets 1 for each
// cell of the row written as text (blanks too).
void mirror_text_runs(int row, std::vector<TextRun>& runs, std::vector<uint8_t>& text_cells);

// The braille cell of a box of pixels of a graphics screen: dot column k covers pixel
// columns [x_edges[k], x_edges[k + 1]), dot row k lines [y_edges[k], y_edges[k + 1]), each
// at least one pixel; a dot is lit when any pixel in it is not 0, coloured by the commonest
// value. `text_mask` (may be null) marks, row after row, the cells that hold text: the
// pixels of their characters do not count (a plot line drawn over a label still does).
MirrorCell mirror_dots(const int x_edges[3], const int y_edges[5], const std::vector<uint8_t>* text_mask);

// The EGA colour index nearest to 0xRRGGBB.
uint8_t rgb_to_ega(uint32_t rgb);
