// The live mirror on the host terminal through ncursesw: when it opens and closes, the
// pace of its frames (terminal_frame.cpp draws each), and standard output while it is open.
#include "host/views/terminal/terminal_mirror.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <unistd.h>

#include "host/views/host_io.h"
#include "host/views/terminal/cp437_unicode.h"
#include "host/views/terminal/terminal_frame.h"
#include "pc/video/video.h"

namespace {

// A frame at most every 50 ms keeps a fast scan from waiting for the terminal; the clock
// is read only every 32 polls that found the screen changed, which costs the scan nothing.
constexpr long long redraw_interval_ms = 50;
constexpr int polls_per_clock_read = 32;

// Terminal strings the fatal-signal path writes without calling into ncurses.
char restore_text[256];
size_t restore_length = 0;

void on_window_change(int)
{
    mirror_resize_pending = 1;
}

void add_restore_string(const char* capability)
{
    char* s = curses.tigetstr(capability);
    if (!s || s == (char*)-1) return;
    size_t n = strlen(s);
    if (restore_length + n >= sizeof restore_text) return;
    memcpy(restore_text + restore_length, s, n);
    restore_length += n;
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

bool open_mirror()
{
    bool utf8 = choose_utf8_locale();
    mirror.ascii = mirror.ascii || !utf8;
    mirror.screen = curses.newterm(nullptr, stdout, stdin);
    if (!mirror.screen) {
        mirror.enabled = false;  // no usable terminal description: stay headless
        return false;
    }
    curses.set_term(mirror.screen);
    curses.typeahead(-1);  // keys waiting must not cut a frame short: the mirror reads no keys
    curses.noecho();
    curses.nonl();
    if (isatty(STDIN_FILENO)) curses.raw();
    mirror_set_up_colours();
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
    mirror.enabled = mirror_wanted();
    mirror.ascii = setting && strcmp(setting, "ascii") == 0;
    mirror.drawn_change = video.change_count;
    mirror.drawn_bells = video.bell_count;
    if (!mirror.enabled) return 0;
    // Without ncursesw the run goes on as without a terminal: nothing was drawn yet, so
    // nothing is to be put back, and standard output reaches the terminal as it is.
    if (!curses_library_load()) {
        fprintf(stderr, "orbiplot: terminal view not shown: %s\n", curses_library_error());
        mirror.enabled = false;
        return 0;
    }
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
        mirror.transcript.append(static_cast<const char*>(data), count);
        return true;
    }
    keep_line_tail(data, count);
    return false;
}

int mirror_draw(ViewDraw when)
{
    if (!mirror.enabled) return -1;
    const bool hercules = screen_owner == ScreenOwner::hercules;
    const bool changed = video.change_count != mirror.drawn_change || hercules;
    if (!mirror.open) {
        if (changed && open_mirror()) mirror_draw_frame();
        return -1;
    }
    if (when == ViewDraw::now || mirror_resize_pending) {
        mirror_draw_frame();
        return -1;
    }
    if (!changed) return -1;
    if (when == ViewDraw::poll) {
        if (++mirror.polls_since_clock < polls_per_clock_read) return -1;
        mirror.polls_since_clock = 0;
        if (monotonic_ms() - mirror.last_draw_ms < redraw_interval_ms) return -1;
    } else {
        const long long left = mirror.last_draw_ms + redraw_interval_ms - monotonic_ms();
        if (left > 0) return int(left);
    }
    // The card's memory is compared only when no change was counted.
    if (!(hercules && video.change_count == mirror.drawn_change && mirror_hercules_unchanged())) mirror_draw_frame();
    return -1;
}

void mirror_close()
{
    // Standard output goes straight to the terminal from now on, and nothing opens again.
    mirror.enabled = false;
    if (!mirror.open) return;
    mirror.open = false;
    int columns = curses_columns() > 0 ? curses_columns() : 80;
    curses.endwin();
    curses.delscreen(mirror.screen);
    mirror.screen = nullptr;
    // A tail that wrapped is on the screen only from its last row on.
    std::string tail = mirror.line_tail.substr(mirror.line_tail.size() - mirror.line_tail.size() % size_t(columns));
    std::string again = terminal_safe(tail + mirror.transcript, mirror.ascii);
    write_all(STDOUT_FILENO, again.data(), again.size());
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

HostView terminal_view()
{
    HostView v{};
    v.draw = mirror_draw;
    v.standard_output = mirror_standard_output;
    v.close = mirror_close;
    v.emergency_close = mirror_emergency_restore;
    return v;
}
