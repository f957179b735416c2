// ncursesw opened on first use (curses_library.h).
#include "host/views/terminal/curses_library.h"

#include "host/views/system_library.h"

// Binds ncursesw at run time: the first load or error query runs the resolver once through a
// shared cached result, and the record here is filled only if every symbol was found, so a partial
// load leaves its pointers null.
CursesLibrary curses = {};

int curses_library_resolve(const char* soname, CursesLibrary& library, std::string& reason)
{
    void* handle = system_library_open(soname, reason);
    if (!handle) return 0;
// One spelling gives both the looked-up string and the record's slot, so the two cannot drift
// apart.
#define CURSES_SYMBOL(name) system_library_resolve(handle, soname, #name, library.name, reason)
    // The chain stops at the first missing symbol, so `reason` names that one and later slots stay
    // unset.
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

namespace {

const SystemLibraryLoad& load_result()
{
    return system_library_load_once(curses_library_soname, curses, curses_library_resolve);
}

}  // namespace

int curses_library_load()
{
    return load_result().loaded;
}

const char* curses_library_error()
{
    // The pointer stays valid after return because the result is a function's static.
    return load_result().loaded ? "" : load_result().reason.c_str();
}
