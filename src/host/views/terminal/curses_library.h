// ncursesw for the terminal mirror, opened when the mirror is prepared (standard output a
// terminal, not turned off), never in a run without one. libncursesw.so.6 depends on
// libtinfo.so.6, whose symbols (COLS, LINES, stdscr, raw, curs_set, typeahead, tigetstr)
// are found through the ncursesw handle. The record holds every function the mirror calls
// and the addresses of the variables it reads, typed from <curses.h>, so a declaration
// that changed fails to compile. Where curses.h gives a macro over stdscr (move, erase,
// refresh, attrset, clrtoeol, mvadd_wch, mvaddnstr) the mirror calls the w-function with
// curses_window().
#pragma once
#define NCURSES_WIDECHAR 1

#include <curses.h>

#include <string>

inline constexpr char curses_library_soname[] = "libncursesw.so.6";

struct CursesLibrary {
    decltype(&::newterm) newterm;
    decltype(&::set_term) set_term;
    decltype(&::delscreen) delscreen;
    decltype(&::endwin) endwin;
    decltype(&::typeahead) typeahead;
    decltype(&::noecho) noecho;
    decltype(&::nonl) nonl;
    decltype(&::raw) raw;
    decltype(&::tigetstr) tigetstr;
    decltype(&::has_colors) has_colors;
    decltype(&::start_color) start_color;
    decltype(&::init_pair) init_pair;
    decltype(&::resizeterm) resizeterm;
    decltype(&::setcchar) setcchar;
    decltype(&::wmove) wmove;
    decltype(&::wadd_wch) wadd_wch;
    decltype(&::waddnstr) waddnstr;
    decltype(&::wattrset) wattrset;
    decltype(&::wclrtoeol) wclrtoeol;
    decltype(&::werase) werase;
    decltype(&::wrefresh) wrefresh;
    decltype(&::curs_set) curs_set;
    decltype(&::beep) beep;
    // Variables, read through their addresses: the screen set_term made current and its size.
    decltype(&::stdscr) stdscr;
    decltype(&::COLS) COLS;
    decltype(&::LINES) LINES;
    decltype(&::COLORS) COLORS;
    decltype(&::COLOR_PAIRS) COLOR_PAIRS;
};

// The process's record: every pointer set once curses_library_load() gave 1.
extern CursesLibrary curses;

inline WINDOW* curses_window() { return *curses.stdscr; }
inline int curses_columns() { return *curses.COLS; }
inline int curses_lines() { return *curses.LINES; }

// Opens ncursesw and fills `curses`, the first time only (thread-safe); 1 loaded, 0 not,
// the same answer every later call.
int curses_library_load();
// Why the load failed, one line naming the library ("" when it loaded).
const char* curses_library_error();

// Opens `soname` and resolves the record's symbols from it into `library`; 1 all found,
// 0 with the reason in `reason`. curses_library_load() uses it with ncursesw's SONAME;
// tests give it others.
int curses_library_resolve(const char* soname, CursesLibrary& library, std::string& reason);
