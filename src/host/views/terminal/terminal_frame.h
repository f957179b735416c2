// The terminal mirror's own record, shared by its two halves: terminal_mirror.cpp (when it
// opens and closes, its pace, standard output while open) and terminal_frame.cpp (drawing
// one frame). Nothing else includes this.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "host/views/terminal/curses_library.h"
#include "host/views/terminal/terminal_cells.h"
#include "host/views/terminal/terminal_fit.h"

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

extern TerminalMirror mirror;
// Set by SIGWINCH: the next frame takes the terminal's new size.
extern volatile sig_atomic_t mirror_resize_pending;

// The colour pairs the terminal has (TerminalMirror::colour_pairs).
void mirror_set_up_colours();
// True when the Hercules card's page and mode are as last drawn (else they are kept now).
bool mirror_hercules_unchanged();
// Draws a frame: what changed since the last, everything after a change of the layout.
void mirror_draw_frame();
