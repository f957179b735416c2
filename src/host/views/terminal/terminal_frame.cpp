// One frame of the terminal mirror. The view is fitted to the terminal's size
// (terminal_fit.h: text rows whole, the pixels between them scaled) and terminal_cells.h
// decides what each cell shows; only the terminal rows whose screen rows were stamped since
// the mirror's last look are recomputed, and ncurses sends only what changed, in one write
// per frame. A change of the layout (a row that now holds text, a new size) redraws
// everything.
#include "host/views/terminal/terminal_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/views/host_io.h"
#include "host/views/terminal/cp437_unicode.h"
#include "pc/video/hercules_card.h"
#include "pc/video/video.h"

// Keeps in mirror what the last frame put on the terminal, so that the next one sends only cells
// that differ. mirror_draw_frame fits the screen, compares that fit with the stored one to choose
// between a full and a partial redraw, then stores it, because fitted_cell reads the fit and the
// placed runs from mirror. A fit that fails goes to draw_clipped instead. Both paths write through
// put_cell, whose pair numbers follow the formula in mirror_set_up_colours.
TerminalMirror mirror = {};
// Of a type that a signal handler may set; the curses work of a resize waits for the start of the
// next frame.
volatile sig_atomic_t mirror_resize_pending = 0;

namespace {

// The glyph lies beyond the last Unicode code point, so no real cell equals it and each cell
// compared after a full reset is written.
constexpr MirrorCell unknown_cell = {0xFFFFFFFF, 0, 0, 0};

// Indexed by the low three bits of an EGA colour. EGA has blue in bit 0 and red in bit 2, curses
// the other way round, so the numbers can't be passed straight through.
constexpr short ega_to_curses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

// Pair 0 is the terminal's default, so the numbering starts at 1. Without colours colour_pairs
// stays 0, and put_cell then uses pair 0.
void mirror_set_up_colours()
{
    mirror.colour_pairs = 0;
    if (!curses.has_colors() || curses.start_color() != OK) return;
    // With 16 foregrounds the highest pair is 1 + 15 + 16 * 7 = 128, so more than 128 pairs must
    // exist.
    bool sixteen = *curses.COLORS >= 16 && *curses.COLOR_PAIRS > 128;
    int foregrounds = sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < foregrounds; ++fg) {
            int pair = 1 + fg + foregrounds * bg;
            if (pair >= *curses.COLOR_PAIRS) continue;
            // Bright colours are the curses colours 8 up: EGA 9 gives COLOR_BLUE + 8.
            short f = short(ega_to_curses[fg & 7] + (fg >= 8 ? 8 : 0));
            curses.init_pair(short(pair), f, ega_to_curses[bg]);
        }
    }
    // Counts the pairs of the scheme, even those skipped above, since put_cell divides by 8 to get
    // back 16 or 8 foregrounds.
    mirror.colour_pairs = foregrounds * 8;
}

namespace {

void put_cell(int row, int column, const MirrorCell& cell)
{
    char32_t g = cell.glyph;
    if (mirror.ascii || wcwidth(wchar_t(g)) != 1) g = char32_t(ascii_stand_in(g));
    wchar_t text[2] = {wchar_t(g), 0};
    attr_t attrs = A_NORMAL;
    if (cell.style & cell_underline) attrs |= A_UNDERLINE;
    if (cell.style & cell_reverse) attrs |= A_REVERSE;
    short pair = 0;
    int foregrounds = mirror.colour_pairs / 8;
    if (foregrounds == 16) {
        // Pairs exist for eight backgrounds only, so a bright one loses its intensity: 9 shows as
        // 1.
        pair = short(1 + cell.fg + 16 * (cell.bg & 7));
    } else {
        // With fewer than 16 foregrounds, bold stands for the bright half.
        if (cell.fg >= 8) attrs |= A_BOLD;
        if (foregrounds == 8) {
            pair = short(1 + (cell.fg & 7) + 8 * (cell.bg & 7));
            // On a terminal with 64 pairs, white on white would be pair 64, which was not set up;
            // it falls back to pair 8, the same foreground on black.
            if (pair >= *curses.COLOR_PAIRS) pair = short(1 + (cell.fg & 7));
        }
    }
    cchar_t c;
    curses.setcchar(&c, text, attrs, pair, nullptr);
    if (curses.wmove(curses_window(), row, column) != ERR) curses.wadd_wch(curses_window(), &c);
}

}  // namespace

// A difference also takes the new copy, so a second call without a change in between gives true.
// The copy holds the two register bytes, then the page memory.
bool mirror_hercules_unchanged()
{
    std::vector<uint8_t>& copy = mirror.hercules_copy;
    // The size is tested first because the copy may be empty, as after a full redraw.
    if (copy.size() == hercules_page_bytes * 2 + 2 && copy[0] == hercules_card.mode_control &&
        copy[1] == hercules_card.config_switch && memcmp(copy.data() + 2, hercules_card.memory, hercules_page_bytes * 2) == 0)
        return true;
    copy.assign(2 + hercules_page_bytes * 2, 0);
    copy[0] = hercules_card.mode_control;
    copy[1] = hercules_card.config_switch;
    memcpy(copy.data() + 2, hercules_card.memory, hercules_page_bytes * 2);
    return false;
}

namespace {

void take_new_size()
{
    // Cleared before the size is read, so a resize that arrives during the work sets it again for
    // the next frame.
    mirror_resize_pending = 0;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        curses.resizeterm(ws.ws_row, ws.ws_col);
    // An empty drawn forces a full redraw, even if the size could not be read.
    mirror.drawn.clear();
}

bool same_rows(const std::vector<FitRow>& a, const std::vector<FitRow>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].source_row != b[i].source_row || a[i].line != b[i].line ||
            memcmp(a[i].dot_lines, b[i].dot_lines, sizeof a[i].dot_lines) != 0)
            return false;
    }
    return true;
}

// Compares places only: new text in the same runs needs no full redraw.
bool same_runs(const std::vector<std::vector<PlacedRun>>& a, const std::vector<std::vector<PlacedRun>>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size()) return false;
        for (size_t i = 0; i < a[r].size(); ++i) {
            const PlacedRun &x = a[r][i], &y = b[r][i];
            if (x.column != y.column || x.length != y.length || x.line != y.line || x.terminal_column != y.terminal_column)
                return false;
        }
    }
    return true;
}

// The view as it fits the terminal now: which rows hold text, where their runs go, and
// how the rest is scaled. fitted is false when the terminal is below the smallest size
// or the screen's text needs more rows than the terminal has.
void fit_view(const MirrorShape& shape, ScreenFit& fit, std::vector<std::vector<PlacedRun>>& placed,
              std::vector<uint8_t>& text_mask)
{
    const FitScreen screen = mirror_fit_screen();
    const int view_columns = fit_view_columns(screen, curses_columns());
    std::vector<int> lines(size_t(screen.rows), 0);
    placed.assign(size_t(screen.rows), {});
    text_mask.clear();
    std::vector<TextRun> runs;
    std::vector<uint8_t> row_cells;
    for (int r = 0; r < screen.rows; ++r) {
        if (shape.graphics) {
            mirror_text_runs(r, runs, row_cells);
            // Every row adds its cells, even one without runs, so that the mask stays aligned row
            // after row.
            text_mask.insert(text_mask.end(), row_cells.begin(), row_cells.end());
            lines[size_t(r)] = lay_out_text_row(runs, screen.columns, view_columns, placed[size_t(r)]);
            continue;
        }
        // The cursor's row counts as text, so it isn't among the rows left out on a short
        // terminal.
        bool text = shape.cursor_visible && shape.cursor_row == r;
        for (int c = 0; c < screen.columns && !text; ++c) text = mirror_text_cell(r, c);
        lines[size_t(r)] = text ? 1 : 0;
    }
    if (curses_columns() < fit_smallest_columns || curses_lines() < fit_smallest_rows) {
        fit = ScreenFit{};
        return;
    }
    fit = fit_screen(screen, curses_columns(), curses_lines(), lines);
}

// What terminal cell `column` of a fitted row shows.
MirrorCell fitted_cell(const FitRow& row, int column, const std::vector<uint8_t>& text_mask)
{
    const ScreenFit& fit = mirror.fit;
    constexpr MirrorCell blank = {U' ', 7, 0, 0};
    // dot_columns is filled only for graphics screens, so a text screen with rows left out comes
    // this way too; its left-out rows have source_row -1.
    if (fit.cell_for_cell || fit.dot_columns.empty()) {
        if (row.source_row < 0 || column >= mirror.drawn_shape.columns) return blank;
        return mirror_cell(row.source_row, column);
    }
    if (row.source_row >= 0) {
        for (const PlacedRun& run : mirror.placed[size_t(row.source_row)]) {
            // A run from screen column 10 placed at terminal column 20 shows screen column 12 at
            // terminal column 22.
            if (run.line == row.line && column >= run.terminal_column && column < run.terminal_column + run.length)
                return mirror_cell(row.source_row, run.column + column - run.terminal_column);
        }
        return blank;
    }
    // Two dots to a cell: column 3 uses edges 6, 7 and 8.
    return mirror_dots(fit.dot_columns.data() + 2 * column, row.dot_lines, &text_mask);
}

// The screen cut to what fits, with a note that says why.
void draw_clipped(const MirrorShape& shape, bool full)
{
    // Here drawn is indexed by the screen's width, in a fitted view by the terminal's; a switch
    // between the two is a full redraw, so the layouts never mix.
    if (full) mirror.drawn.assign(size_t(shape.columns) * size_t(shape.rows), unknown_cell);
    // The last terminal line is kept for the note.
    int show_rows = std::min(shape.rows, curses_lines() - 1);
    int show_columns = std::min(shape.columns, curses_columns());
    for (int row = 0; row < show_rows; ++row) {
        for (int column = 0; column < show_columns; ++column) {
            MirrorCell cell = mirror_cell(row, column);
            MirrorCell& was = mirror.drawn[size_t(row) * size_t(shape.columns) + size_t(column)];
            if (cell == was) continue;
            put_cell(row, column, cell);
            was = cell;
        }
    }
    const int columns = curses_columns(), lines = curses_lines();
    char note[160];
    if (columns < fit_smallest_columns || lines < fit_smallest_rows)
        snprintf(note, sizeof note, " showing what fits: needs %dx%d, terminal %dx%d ",
                 fit_smallest_columns, fit_smallest_rows, columns, lines);
    else
        snprintf(note, sizeof note, " showing what fits: screen %dx%d, terminal %dx%d ", shape.columns, shape.rows, columns, lines);
    WINDOW* const window = curses_window();
    curses.wattrset(window, A_REVERSE);
    if (curses.wmove(window, lines - 1, 0) != ERR) curses.waddnstr(window, note, columns);
    curses.wclrtoeol(window);
    curses.wattrset(window, A_NORMAL);
    bool cursor_shown = shape.cursor_visible && shape.cursor_row < show_rows && shape.cursor_column < show_columns;
    curses.curs_set(cursor_shown ? 1 : 0);
    // Moved last, as writing the note left the cursor on the bottom line.
    if (cursor_shown) curses.wmove(curses_window(), shape.cursor_row, shape.cursor_column);
}

}  // namespace

void mirror_draw_frame()
{
    if (mirror_resize_pending) take_new_size();
    MirrorShape shape = mirror_shape();
    const MirrorShape& old = mirror.drawn_shape;
    ScreenFit fit;
    std::vector<std::vector<PlacedRun>> placed;
    std::vector<uint8_t> text_mask;
    fit_view(shape, fit, placed, text_mask);
    // Must be worked out before the new values are stored below, since old refers to
    // mirror.drawn_shape itself.
    bool full = mirror.drawn.empty() || shape.columns != old.columns || shape.rows != old.rows ||
                shape.graphics != old.graphics || shape.from_hercules != old.from_hercules ||
                curses_lines() != mirror.drawn_lines || curses_columns() != mirror.drawn_cols || fit.fitted != mirror.fit.fitted || !same_rows(fit.rows, mirror.fit.rows) ||
                !same_runs(placed, mirror.placed);
    if (full) {
        curses.werase(curses_window());
        mirror.hercules_copy.clear();
    }
    mirror.drawn_shape = shape;
    mirror.drawn_lines = curses_lines();
    mirror.drawn_cols = curses_columns();
    mirror.fit = std::move(fit);
    mirror.placed = std::move(placed);
    if (!mirror.fit.fitted) {
        draw_clipped(shape, full);
    } else {
        const int columns = std::min(mirror.fit.columns, curses_columns());
        if (full) mirror.drawn.assign(size_t(curses_lines()) * size_t(curses_columns()), unknown_cell);
        // Hercules rows are recomputed each time instead of relying on the row stamps; the cell
        // comparison still limits what is written.
        const bool all_rows = full || shape.from_hercules;
        int cursor_line = -1;
        for (size_t line = 0; line < mirror.fit.rows.size() && int(line) < curses_lines(); ++line) {
            const FitRow& row = mirror.fit.rows[line];
            if (shape.cursor_visible && row.source_row == shape.cursor_row && row.line == 0) cursor_line = int(line);
            bool dirty = all_rows;
            for (int r = row.first_row; r <= row.last_row && !dirty; ++r)
                dirty = r >= 0 && r < int(video.row_changed.size()) && video.row_changed[size_t(r)] > mirror.drawn_look;
            if (!dirty) continue;
            for (int column = 0; column < columns; ++column) {
                MirrorCell cell = fitted_cell(row, column, text_mask);
                MirrorCell& was = mirror.drawn[line * size_t(curses_columns()) + size_t(column)];
                if (cell == was) continue;
                put_cell(int(line), column, cell);
                was = cell;
            }
        }
        bool cursor_shown = cursor_line >= 0 && shape.cursor_column < columns;
        curses.curs_set(cursor_shown ? 1 : 0);
        if (cursor_shown) curses.wmove(curses_window(), cursor_line, shape.cursor_column);
    }
    // Several bells since the last frame give one beep.
    if (video.bell_count != mirror.drawn_bells) curses.beep();
    mirror.drawn_bells = video.bell_count;
    curses.wrefresh(curses_window());
    mirror.drawn_change = video.change_count;
    // Updated only after the rows were tested against the previous look.
    mirror.drawn_look = video_look();
    mirror.polls_since_clock = 0;
    mirror.last_draw_ms = monotonic_ms();
}
