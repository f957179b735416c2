// ncursesw opened on first use (curses_library.h).
#include "host/views/terminal/curses_library.h"

#include "host/views/system_library.h"

CursesLibrary curses = {};

namespace {

struct LoadResult {
    int loaded;
    std::string reason;
};

// Loaded at the first call: the initialisation of a function's static is thread-safe.
const LoadResult& load_result()
{
    static const LoadResult result = [] {
        LoadResult r{};
        CursesLibrary library = {};
        r.loaded = curses_library_resolve(curses_library_soname, library, r.reason);
        if (r.loaded) curses = library;
        return r;
    }();
    return result;
}

}  // namespace

int curses_library_resolve(const char* soname, CursesLibrary& library, std::string& reason)
{
    void* handle = system_library_open(soname, reason);
    if (!handle) return 0;
#define CURSES_SYMBOL(name) system_library_resolve(handle, soname, #name, library.name, reason)
    const bool found = CURSES_SYMBOL(newterm) && CURSES_SYMBOL(set_term) && CURSES_SYMBOL(delscreen) &&
                       CURSES_SYMBOL(endwin) && CURSES_SYMBOL(typeahead) && CURSES_SYMBOL(noecho) &&
                       CURSES_SYMBOL(nonl) && CURSES_SYMBOL(raw) && CURSES_SYMBOL(tigetstr) &&
                       CURSES_SYMBOL(has_colors) && CURSES_SYMBOL(start_color) && CURSES_SYMBOL(init_pair) &&
                       CURSES_SYMBOL(resizeterm) && CURSES_SYMBOL(setcchar) && CURSES_SYMBOL(wmove) &&
                       CURSES_SYMBOL(wadd_wch) && CURSES_SYMBOL(waddnstr) && CURSES_SYMBOL(wattrset) &&
                       CURSES_SYMBOL(wclrtoeol) && CURSES_SYMBOL(werase) && CURSES_SYMBOL(wrefresh) &&
                       CURSES_SYMBOL(curs_set) && CURSES_SYMBOL(beep) && CURSES_SYMBOL(stdscr) &&
                       CURSES_SYMBOL(COLS) && CURSES_SYMBOL(LINES) && CURSES_SYMBOL(COLORS) &&
                       CURSES_SYMBOL(COLOR_PAIRS);
#undef CURSES_SYMBOL
    return found ? 1 : 0;
}

int curses_library_load()
{
    return load_result().loaded;
}

const char* curses_library_error()
{
    return load_result().loaded ? "" : load_result().reason.c_str();
}
