// How the emulated screen is fitted to a terminal of any size from 80x24 up: the
// geometry alone, from the screen's size, the terminal's and which text rows hold text,
// so that it is tested without a screen or a terminal.
//
// A graphics screen: every text row that holds text gets a terminal row of its own (two
// when its text is wider than the terminal), with its text and nothing else; the picture,
// every pixel that is not part of a character, takes the other rows, scaled as one to the
// terminal's width and those rows and drawn as braille dots (2 x 4 to a terminal cell). A
// dot stands for a box of pixels and is lit when any pixel in its box is, so on a smaller
// view no line is lost, and on a larger one a pixel takes several dots. Each text row goes
// in between the picture rows above and below the middle of its cells, so the labels stay
// under their ticks and the header above the plot's lower part.
//
// A text screen that fits is shown cell for cell; on fewer rows than it has, its rows
// without text are left out as far as needed.
#pragma once
#include <span>
#include <vector>

// Smaller terminals are told the size the view needs.
inline constexpr int fit_smallest_columns = 80;
inline constexpr int fit_smallest_rows = 24;

struct FitScreen {
    int columns;         // text cells across (40, 80 or 90)
    int rows;            // text rows (25 or 30)
    int cell_height_px;  // pixel lines of a text row (8, 14 or 16); 0 for a text mode
    int width_px;        // pixels across, 0 for a text mode
    int height_px;       // pixel lines (the Hercules page's last row is 12 lines short of 25 x 14)
};

// A stretch of text on one row of the screen, as it was written: from one cursor
// placement on, without a gap of two or more empty cells.
struct TextRun {
    int column;  // first cell
    int length;  // cells
};

// Where a run, or a part of one, lands on the terminal.
struct PlacedRun {
    int column;           // first cell on the screen
    int length;           // cells
    int line;             // terminal line of the text row: 0, or 1 and on when it wraps
    int terminal_column;  // first terminal column
};

// One terminal row of the view.
struct FitRow {
    int source_row;    // the text row shown, -1 for a row of the picture (or a left-out row)
    int line;          // which terminal line of the text row (0 unless it wraps)
    int first_row;     // the screen's text rows this terminal row's pixels come from
    int last_row;
    int dot_lines[5];  // pixel lines: dot row k covers [dot_lines[k], dot_lines[k + 1])
};

struct ScreenFit {
    bool fitted;         // false: the terminal is too small for this screen's text
    bool cell_for_cell;  // a text screen shown as it is
    int columns;         // terminal columns the view takes
    std::vector<FitRow> rows;       // one per terminal row the view takes
    std::vector<int> dot_columns;   // 2 x columns + 1 pixel column edges: dot d covers
                                    // [dot_columns[d], dot_columns[d + 1])
};

// The terminal columns the view takes: a text screen keeps its own columns, a graphics
// screen takes the terminal's width.
int fit_view_columns(const FitScreen& screen, int terminal_columns);

// Places the runs of one text row (in order, left to right) on `view_columns` terminal
// columns. When view and screen are as wide, every run stays where it is; otherwise each
// run goes to the column that scales to its first cell, moved right only as far as the
// run before it needs (keeping a blank where the screen had a gap) and left as far as the
// runs after it need; runs that do not fit on one line go on to the next, and a run
// longer than a line is cut. Gives the number of terminal lines the row takes (0 for no
// runs).
int lay_out_text_row(std::span<const TextRun> runs, int screen_columns, int view_columns,
                     std::vector<PlacedRun>& placed);

// The view of `screen` on a terminal of `terminal_columns` x `terminal_rows`, with
// `text_lines[r]` the terminal lines text row r needs (0: no text). fitted is false when
// the text rows leave no row for the picture (or do not fit, on a text screen).
ScreenFit fit_screen(const FitScreen& screen, int terminal_columns, int terminal_rows,
                     std::span<const int> text_lines);
