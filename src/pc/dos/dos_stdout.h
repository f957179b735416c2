// Standard output and error (DOS handles 1 and 2).
#pragma once
#include <cstddef>
#include <string>

// Standard output (DOS handle 1).
void dos_stdout_write(const void* data, size_t count);
void dos_stdout_text(const char* text);
[[gnu::format(printf, 1, 2)]] void dos_printf(const char* format, ...);

// Tests: collect standard output in `sink` instead of writing it (nullptr: write again).
void dos_capture_stdout(std::string* sink);

// Standard error (DOS handle 2), for what the screen cannot say to a script: a result
// that was lost. While the host holds it (the screen is mirrored on the terminal that
// standard error also shows), the text waits, and is written when the hold ends or
// dos_release_stderr is called.
void dos_stderr_text(const char* text);
void dos_hold_stderr(int hold);
void dos_release_stderr();
// Tests: collect standard error in `sink` (nullptr: write it again).
void dos_capture_stderr(std::string* sink);

// The host sees each write to standard output first, and says where it goes: true when
// standard output is the emulated screen now (the terminal it would reach shows that
// screen), and the console device writes it there (dos_console.h); false when it is
// written to the host's standard output as usual.
using StdoutRoute = bool (*)(const void* data, size_t count);
void dos_route_stdout(StdoutRoute route);

// Start-of-run state: standard output written straight, standard error not held, nothing
// collected (reset_dos_files calls it).
void reset_dos_standard_handles();
