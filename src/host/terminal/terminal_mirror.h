// The live mirror of the emulated screen on the host terminal (ncursesw, alternate
// screen). It opens at the first change of the emulated screen after start, so a run that
// only prints its usage text or an option error never flashes an empty screen; it
// redraws at a bounded rate and always before a key is awaited; while it is open,
// standard output goes through the emulated console (as DOS writes to the screen) and
// is kept, to be written again on the real terminal when the mirror closes. It remembers
// the change count it last drew at, and redraws the rows whose stamps are newer.
//
// ORBIPLOT_TERMINAL: "off" keeps the mirror closed although standard output is a
// terminal; "ascii" draws 7-bit stand-ins instead of Unicode glyphs and braille.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "format/environment.h"

// Whether the mirror may open: standard output is a terminal and the mirror is not turned
// off. Needs no terminal library, so the host asks it before loading the views.
inline bool mirror_wanted()
{
    const char* setting = getenv(terminal_variable);
    return isatty(STDOUT_FILENO) && !(setting && strcmp(setting, "off") == 0);
}

// Decides whether the mirror may open (standard output a terminal, not turned off) and
// remembers the screen as it stands, so that the first change opens it. 1 enabled, 0 not.
int mirror_prepare();

// The cheap check made at every key poll: opens the mirror at the first change, redraws
// when the screen changed and the last frame is older than the redraw interval.
void mirror_tick();

// For a wait that sleeps in poll(): draws a change whose frame is due (the last frame is
// at least the redraw interval old) and gives the milliseconds until an undrawn change
// falls due, the longest the wait may sleep; -1 when nothing waits to be drawn.
int mirror_wait_step();

// Draws what changed now, whatever the rate (before a key wait, at the end of a file).
void mirror_redraw_now();

// True while the mirror is on the terminal.
bool mirror_is_open();

// The program's standard output: while the mirror is open it is written on the emulated
// screen as DOS writes to its console (true: taken); before, only what the terminal must
// get again when the mirror closes is noted (false: the host writes it to the terminal).
bool mirror_standard_output(const void* data, size_t count);

// Leaves the alternate screen, puts the terminal's own screen back, and writes what
// standard output said while the mirror was open; the mirror stays closed from then on.
// Safe to call more than once.
void mirror_close();

// For fatal signals: leaves the alternate screen with async-signal-safe writes only.
void mirror_emergency_restore();
