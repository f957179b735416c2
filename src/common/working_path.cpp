// The working path: the capture file's name as typed, with the extension position at
// which the spectrum and side file extensions are written. It holds any name the host can
// open; a longer one is refused whole rather than cut.
#include "common/working_path.h"

#include <cstdio>
#include <cstring>

char working_path[working_path_size];
size_t extension_position = 0;

int set_working_path(const char* name)
{
    size_t length = strlen(name);
    if (length + 4 + 1 > working_path_size) return 0;
    memcpy(working_path, name, length + 1);
    const char* dot = strrchr(working_path, '.');
    if (dot && length - size_t(dot - working_path) <= 4) extension_position = size_t(dot - working_path);
    else extension_position = length;
    return 1;
}

void set_extension(const char* pattern, int number)
{
    // Spectrum numbers are 0 to 15, so the extension is always four characters.
    snprintf(working_path + extension_position, working_path_size - extension_position, pattern, unsigned(number) & 0xFu);
}

void reset_working_path()
{
    working_path[0] = '\0';
    extension_position = 0;
}
