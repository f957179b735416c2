// The live mirror of the emulated screen on the host terminal (ncursesw, opened when the
// mirror is prepared; alternate screen). It opens at the first change of the emulated
// screen after start, so a run that only prints its usage text or an option error never
// flashes an empty screen; it redraws at a bounded rate and always before a key is
// awaited; while it is open, standard output goes onto the emulated screen (DOS's console
// device writes it) and is kept, to be written again on the real terminal when the mirror
// closes. It remembers the change count it last drew at, and redraws the rows whose
// stamps are newer.
//
// ORBIPLOT_TERMINAL: "off" keeps the mirror closed although standard output is a
// terminal; "ascii" draws 7-bit stand-ins instead of Unicode glyphs and braille.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "format/environment.h"
#include "host/views/host_views.h"

// Whether the mirror may open: standard output is a terminal and the mirror is not turned
// off.
inline bool mirror_wanted()
{
    const char* setting = getenv(terminal_variable);
    return isatty(STDOUT_FILENO) && !(setting && strcmp(setting, "off") == 0);
}

// Decides whether the mirror may open (standard output a terminal, not turned off, and
// ncursesw opened: curses_library.h) and remembers the screen as it stands, so that the
// first change opens it. 1 enabled; 0 not, after a line on standard error when ncursesw
// could not be opened.
int mirror_prepare();

// Draws as `when` asks (the view's draw, host_views.h): at the first change of the screen
// it opens the mirror; a poll redraws when the screen changed and the last frame is older
// than the redraw interval (the clock read every 32 such polls), a wait draws a change
// whose frame is due and gives the milliseconds until an undrawn one falls due (else -1),
// `now` draws what changed whatever the rate.
int mirror_draw(ViewDraw when);

// The program's standard output, seen before it is written: while the mirror is open it
// is kept to be written again when the mirror closes, and the answer is true (standard
// output is the emulated screen now: DOS's console device writes it there); before, only
// what the terminal must get again then is noted, and the answer is false (it is written
// to the terminal).
bool mirror_standard_output(const void* data, size_t count);

// Leaves the alternate screen, puts the terminal's own screen back, and writes what
// standard output said while the mirror was open; the mirror stays closed from then on.
// Safe to call more than once.
void mirror_close();

// For fatal signals: leaves the alternate screen with async-signal-safe writes only.
void mirror_emergency_restore();

// The mirror as one of the host's views (its draw, standard output and closes above).
HostView terminal_view();
