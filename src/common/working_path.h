// The working path: a copy of the capture file's name whose extension is rewritten to
// name the spectrum file (.sx<n>) and the side files (.sp<n>, .qx<n>).
#pragma once
#include <cstddef>

// Room for any name the host can open (PATH_MAX), a four-character extension and the zero.
inline constexpr size_t working_path_size = 4096 + 4 + 1;

extern char working_path[working_path_size];
extern size_t extension_position;  // index at which set_extension writes

// Copies the name and fixes the extension position: the last '.' of the whole name when
// at most 4 characters stand from it to the end, else the end. 1 done; 0 when the name
// with an extension would not fit (nothing is changed then).
int set_working_path(const char* name);

// Writes the pattern (".sx%x", ".sp%1x", ".qx%x") with the number in lower-case
// hexadecimal at the extension position and ends the path after it.
void set_extension(const char* pattern, int number);

void reset_working_path();
