// The live mirror on the host terminal through ncursesw. The view is fitted to the
// terminal's size (terminal_fit.h: text rows whole, the pixels between them scaled) and
// terminal_cells.h decides what each cell shows; only terminal rows whose screen rows the
// video model marks dirty are recomputed, and ncurses sends only what changed, in one
// write per frame. A change of the layout (a row that now holds text, a new size) redraws
// everything.
#define NCURSES_WIDECHAR 1

#include "host/terminal/terminal_mirror.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <langinfo.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "host/terminal/cp437_unicode.h"
#include "host/terminal/terminal_cells.h"
#include "host/terminal/terminal_fit.h"
#include "pc/video/hercules_card.h"
#include "pc/video/video.h"

#include <curses.h>

namespace {

// A frame at most every 50 ms keeps a fast scan from waiting for the terminal; the clock
// is read only every 32 polls that found the screen changed, which costs the scan nothing.
constexpr long long redraw_interval_ms = 50;
constexpr int polls_per_clock_read = 32;
constexpr MirrorCell unknown_cell = {0xFFFFFFFF, 0, 0, 0};

struct TerminalMirror {
    bool enabled;                          // may open: standard output is a terminal, not turned off
    bool open;                             // ncurses owns the terminal now
    bool ascii;                            // 7-bit stand-ins instead of Unicode glyphs
    SCREEN* screen;                        // the ncurses screen on standard output
    int colour_pairs;                      // 0: no colour; 64: 8 x 8 pairs; 128: 16 x 8 pairs
    unsigned long drawn_change;            // video.change_count of the last frame (before opening: at start)
    unsigned long drawn_look;              // what video_look() gave at the last frame
    int polls_since_clock;                 // changed-screen polls since the clock was last read
    long long last_draw_ms;                // monotonic time of the last frame
    MirrorShape drawn_shape;               // the emulated screen's shape in the last frame
    int drawn_lines;                       // terminal size in the last frame
    int drawn_cols;
    unsigned long drawn_bells;             // video.bell_count when the last frame was drawn
    std::vector<MirrorCell> drawn;         // each terminal cell as last drawn
    ScreenFit fit;                         // the view of the last frame (terminal_fit.h)
    std::vector<std::vector<PlacedRun>> placed;  // where each text row's runs went in it
    std::vector<uint8_t> hercules_copy;    // the card's page and mode as last drawn
    std::string transcript;                // standard output written while open
    std::string line_tail;                 // what standard output wrote since its last LF before opening
};

TerminalMirror mirror = {};
volatile sig_atomic_t resize_pending = 0;

// Terminal strings the fatal-signal path writes without calling into ncurses.
char restore_text[256];
size_t restore_length = 0;

long long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void write_all(const char* data, size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        count -= size_t(n);
    }
}

void on_window_change(int)
{
    resize_pending = 1;
}

void add_restore_string(const char* capability)
{
    char* s = tigetstr(capability);
    if (!s || s == (char*)-1) return;
    size_t n = strlen(s);
    if (restore_length + n >= sizeof restore_text) return;
    memcpy(restore_text + restore_length, s, n);
    restore_length += n;
}

// Emulated console output: DOS writes standard output at the BIOS cursor when it is the
// screen. The C runtime's text mode ends a line with CR LF, and CON expands TAB to the
// next multiple of 8 columns.
void console_write(const void* data, size_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mirror.transcript.append(reinterpret_cast<const char*>(bytes), count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b == '\n') {
            bios_teletype('\r', 15);
            bios_teletype('\n', 15);
        } else if (b == '\t') {
            do bios_teletype(' ', 15); while (video.cursor_column % 8 != 0);
        } else {
            bios_teletype(b, 15);
        }
    }
}

// Before the mirror opens, standard output goes straight to the terminal as usual; its
// unfinished last line is kept, because leaving the alternate screen returns the cursor
// to column 0 and the line is written again then.
void keep_line_tail(const void* data, size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    const char* last_lf = static_cast<const char*>(memrchr(bytes, '\n', count));
    if (last_lf) mirror.line_tail.assign(last_lf + 1, bytes + count);
    else mirror.line_tail.append(bytes, count);
    constexpr size_t tail_limit = 4096;
    if (mirror.line_tail.size() > tail_limit) mirror.line_tail.erase(0, mirror.line_tail.size() - tail_limit);
}

// The transcript as the terminal gets it again: line ends, tabs, backspace and bell keep
// their meaning; every other control (ESC above all, from a name on the command line)
// is written as its PC glyph, so no sequence of its own reaches the terminal.
std::string terminal_safe(const std::string& text, bool ascii)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t b = uint8_t(text[i]);
        bool c1 = b == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) < 0xA0;
        if (c1) {
            out += '?';
            ++i;
            continue;
        }
        bool control = (b < 0x20 && b != '\n' && b != '\r' && b != '\t' && b != '\b' && b != '\a') || b == 0x7F;
        if (!control) {
            out += char(b);
            continue;
        }
        char32_t g = cp437_to_unicode(b);
        if (ascii) {
            out += ascii_stand_in(g);
        } else {
            char bytes[4];
            out.append(bytes, utf8_encode(g, bytes));
        }
    }
    return out;
}

// The terminal's locale must speak UTF-8 for glyphs and braille; a terminal set up
// without a locale still gets them when C.UTF-8 exists, else 7-bit stand-ins.
bool choose_utf8_locale()
{
    setlocale(LC_CTYPE, "");
    if (strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    if (setlocale(LC_CTYPE, "C.UTF-8") && strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    setlocale(LC_CTYPE, "C");
    return false;
}

constexpr short ega_to_curses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void set_up_colours()
{
    mirror.colour_pairs = 0;
    if (!has_colors() || start_color() != OK) return;
    bool sixteen = COLORS >= 16 && COLOR_PAIRS > 128;
    int foregrounds = sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < foregrounds; ++fg) {
            int pair = 1 + fg + foregrounds * bg;
            if (pair >= COLOR_PAIRS) continue;
            short f = short(ega_to_curses[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(short(pair), f, ega_to_curses[bg]);
        }
    }
    mirror.colour_pairs = foregrounds * 8;
}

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
        pair = short(1 + cell.fg + 16 * (cell.bg & 7));
    } else {
        if (cell.fg >= 8) attrs |= A_BOLD;
        if (foregrounds == 8) {
            pair = short(1 + (cell.fg & 7) + 8 * (cell.bg & 7));
            if (pair >= COLOR_PAIRS) pair = short(1 + (cell.fg & 7));
        }
    }
    cchar_t c;
    setcchar(&c, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &c);
}

bool hercules_unchanged()
{
    std::vector<uint8_t>& copy = mirror.hercules_copy;
    if (copy.size() == hercules_page_bytes * 2 + 2 && copy[0] == hercules_card.mode_control &&
        copy[1] == hercules_card.config_switch && memcmp(copy.data() + 2, hercules_card.memory, hercules_page_bytes * 2) == 0)
        return true;
    copy.assign(2 + hercules_page_bytes * 2, 0);
    copy[0] = hercules_card.mode_control;
    copy[1] = hercules_card.config_switch;
    memcpy(copy.data() + 2, hercules_card.memory, hercules_page_bytes * 2);
    return false;
}

void take_new_size()
{
    resize_pending = 0;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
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
    const int view_columns = fit_view_columns(screen, COLS);
    std::vector<int> lines(size_t(screen.rows), 0);
    placed.assign(size_t(screen.rows), {});
    text_mask.clear();
    std::vector<TextRun> runs;
    std::vector<uint8_t> row_cells;
    for (int r = 0; r < screen.rows; ++r) {
        if (shape.graphics) {
            mirror_text_runs(r, runs, row_cells);
            text_mask.insert(text_mask.end(), row_cells.begin(), row_cells.end());
            lines[size_t(r)] = lay_out_text_row(runs, screen.columns, view_columns, placed[size_t(r)]);
            continue;
        }
        bool text = shape.cursor_visible && shape.cursor_row == r;
        for (int c = 0; c < screen.columns && !text; ++c) text = mirror_text_cell(r, c);
        lines[size_t(r)] = text ? 1 : 0;
    }
    if (COLS < fit_smallest_columns || LINES < fit_smallest_rows) {
        fit = ScreenFit{};
        return;
    }
    fit = fit_screen(screen, COLS, LINES, lines);
}

// What terminal cell `column` of a fitted row shows.
MirrorCell fitted_cell(const FitRow& row, int column, const std::vector<uint8_t>& text_mask)
{
    const ScreenFit& fit = mirror.fit;
    constexpr MirrorCell blank = {U' ', 7, 0, 0};
    if (fit.cell_for_cell || fit.dot_columns.empty()) {
        if (row.source_row < 0 || column >= mirror.drawn_shape.columns) return blank;
        return mirror_cell(row.source_row, column);
    }
    if (row.source_row >= 0) {
        for (const PlacedRun& run : mirror.placed[size_t(row.source_row)]) {
            if (run.line == row.line && column >= run.terminal_column && column < run.terminal_column + run.length)
                return mirror_cell(row.source_row, run.column + column - run.terminal_column);
        }
        return blank;
    }
    return mirror_dots(fit.dot_columns.data() + 2 * column, row.dot_lines, &text_mask);
}

// The screen cut to what fits, with a note that says why.
void draw_clipped(const MirrorShape& shape, bool full)
{
    if (full) mirror.drawn.assign(size_t(shape.columns) * size_t(shape.rows), unknown_cell);
    int show_rows = std::min(shape.rows, LINES - 1);
    int show_columns = std::min(shape.columns, COLS);
    for (int row = 0; row < show_rows; ++row) {
        for (int column = 0; column < show_columns; ++column) {
            MirrorCell cell = mirror_cell(row, column);
            MirrorCell& was = mirror.drawn[size_t(row) * size_t(shape.columns) + size_t(column)];
            if (cell == was) continue;
            put_cell(row, column, cell);
            was = cell;
        }
    }
    char note[160];
    if (COLS < fit_smallest_columns || LINES < fit_smallest_rows)
        snprintf(note, sizeof note, " showing what fits: needs %dx%d, terminal %dx%d ",
                 fit_smallest_columns, fit_smallest_rows, COLS, LINES);
    else
        snprintf(note, sizeof note, " showing what fits: screen %dx%d, terminal %dx%d ", shape.columns, shape.rows, COLS, LINES);
    attrset(A_REVERSE);
    mvaddnstr(LINES - 1, 0, note, COLS);
    clrtoeol();
    attrset(A_NORMAL);
    bool cursor_shown = shape.cursor_visible && shape.cursor_row < show_rows && shape.cursor_column < show_columns;
    curs_set(cursor_shown ? 1 : 0);
    if (cursor_shown) move(shape.cursor_row, shape.cursor_column);
}

void draw_frame()
{
    if (resize_pending) take_new_size();
    MirrorShape shape = mirror_shape();
    const MirrorShape& old = mirror.drawn_shape;
    ScreenFit fit;
    std::vector<std::vector<PlacedRun>> placed;
    std::vector<uint8_t> text_mask;
    fit_view(shape, fit, placed, text_mask);
    bool full = mirror.drawn.empty() || shape.columns != old.columns || shape.rows != old.rows ||
                shape.graphics != old.graphics || shape.from_hercules != old.from_hercules || LINES != mirror.drawn_lines ||
                COLS != mirror.drawn_cols || fit.fitted != mirror.fit.fitted || !same_rows(fit.rows, mirror.fit.rows) ||
                !same_runs(placed, mirror.placed);
    if (full) {
        erase();
        mirror.hercules_copy.clear();
    }
    mirror.drawn_shape = shape;
    mirror.drawn_lines = LINES;
    mirror.drawn_cols = COLS;
    mirror.fit = std::move(fit);
    mirror.placed = std::move(placed);
    if (!mirror.fit.fitted) {
        draw_clipped(shape, full);
    } else {
        const int columns = std::min(mirror.fit.columns, COLS);
        if (full) mirror.drawn.assign(size_t(LINES) * size_t(COLS), unknown_cell);
        const bool all_rows = full || shape.from_hercules;
        int cursor_line = -1;
        for (size_t line = 0; line < mirror.fit.rows.size() && int(line) < LINES; ++line) {
            const FitRow& row = mirror.fit.rows[line];
            if (shape.cursor_visible && row.source_row == shape.cursor_row && row.line == 0) cursor_line = int(line);
            bool dirty = all_rows;
            for (int r = row.first_row; r <= row.last_row && !dirty; ++r)
                dirty = r >= 0 && r < int(video.row_changed.size()) && video.row_changed[size_t(r)] > mirror.drawn_look;
            if (!dirty) continue;
            for (int column = 0; column < columns; ++column) {
                MirrorCell cell = fitted_cell(row, column, text_mask);
                MirrorCell& was = mirror.drawn[line * size_t(COLS) + size_t(column)];
                if (cell == was) continue;
                put_cell(int(line), column, cell);
                was = cell;
            }
        }
        bool cursor_shown = cursor_line >= 0 && shape.cursor_column < columns;
        curs_set(cursor_shown ? 1 : 0);
        if (cursor_shown) move(cursor_line, shape.cursor_column);
    }
    if (video.bell_count != mirror.drawn_bells) beep();
    mirror.drawn_bells = video.bell_count;
    refresh();
    mirror.drawn_change = video.change_count;
    mirror.drawn_look = video_look();
    mirror.polls_since_clock = 0;
    mirror.last_draw_ms = now_ms();
}

bool open_mirror()
{
    bool utf8 = choose_utf8_locale();
    mirror.ascii = mirror.ascii || !utf8;
    mirror.screen = newterm(nullptr, stdout, stdin);
    if (!mirror.screen) {
        mirror.enabled = false;  // no usable terminal description: stay headless
        return false;
    }
    set_term(mirror.screen);
    typeahead(-1);  // keys waiting must not cut a frame short: the mirror reads no keys
    noecho();
    nonl();
    if (isatty(STDIN_FILENO)) raw();
    set_up_colours();
    restore_length = 0;
    add_restore_string("sgr0");
    add_restore_string("cnorm");
    add_restore_string("rmcup");
    mirror.open = true;
    mirror.drawn.clear();
    mirror.transcript.clear();
    return true;
}

}  // namespace

int mirror_prepare()
{
    const char* setting = getenv(terminal_variable);
    mirror = TerminalMirror{};
    mirror.enabled = isatty(STDOUT_FILENO) && !(setting && strcmp(setting, "off") == 0);
    mirror.ascii = setting && strcmp(setting, "ascii") == 0;
    mirror.drawn_change = video.change_count;
    mirror.drawn_bells = video.bell_count;
    if (!mirror.enabled) return 0;
    struct sigaction action = {};
    action.sa_handler = on_window_change;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    return 1;
}

bool mirror_standard_output(const void* data, size_t count)
{
    if (!mirror.enabled) return false;
    if (mirror.open) {
        console_write(data, count);
        return true;
    }
    keep_line_tail(data, count);
    return false;
}

void mirror_tick()
{
    if (!mirror.enabled) return;
    if (resize_pending && mirror.open) {
        draw_frame();
        return;
    }
    bool hercules = screen_owner == ScreenOwner::hercules;
    if (video.change_count == mirror.drawn_change && !hercules) return;
    if (!mirror.open) {
        if (open_mirror()) draw_frame();
        return;
    }
    if (++mirror.polls_since_clock < polls_per_clock_read) return;
    mirror.polls_since_clock = 0;
    if (now_ms() - mirror.last_draw_ms < redraw_interval_ms) return;
    if (hercules && video.change_count == mirror.drawn_change && hercules_unchanged()) return;
    draw_frame();
}

int mirror_wait_step()
{
    if (!mirror.enabled) return -1;
    if (resize_pending && mirror.open) {
        draw_frame();
        return -1;
    }
    bool hercules = screen_owner == ScreenOwner::hercules;
    if (video.change_count == mirror.drawn_change && !hercules) return -1;
    if (!mirror.open) {
        if (open_mirror()) draw_frame();
        return -1;
    }
    long long left = mirror.last_draw_ms + redraw_interval_ms - now_ms();
    if (left > 0) return int(left);
    if (!(hercules && video.change_count == mirror.drawn_change && hercules_unchanged())) draw_frame();
    return -1;
}

void mirror_redraw_now()
{
    if (!mirror.enabled) return;
    if (!mirror.open) {
        bool changed = video.change_count != mirror.drawn_change || screen_owner == ScreenOwner::hercules;
        if (!changed || !open_mirror()) return;
    }
    draw_frame();
}

bool mirror_is_open()
{
    return mirror.open;
}

void mirror_close()
{
    // Standard output goes straight to the terminal from now on, and nothing opens again.
    mirror.enabled = false;
    if (!mirror.open) return;
    mirror.open = false;
    int columns = COLS > 0 ? COLS : 80;
    endwin();
    delscreen(mirror.screen);
    mirror.screen = nullptr;
    // A tail that wrapped is on the screen only from its last row on.
    std::string tail = mirror.line_tail.substr(mirror.line_tail.size() - mirror.line_tail.size() % size_t(columns));
    std::string again = terminal_safe(tail + mirror.transcript, mirror.ascii);
    write_all(again.data(), again.size());
    mirror.transcript.clear();
}

void mirror_emergency_restore()
{
    if (!mirror.open) return;
    mirror.open = false;
    size_t done = 0;
    while (done < restore_length) {
        ssize_t n = write(STDOUT_FILENO, restore_text + done, restore_length - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}
