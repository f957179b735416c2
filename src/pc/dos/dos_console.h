// DOS's console device (CON) when standard output is the screen: what the program writes
// to standard output appears at the BIOS cursor, as DOS writes it through the BIOS
// teletype. The host decides when standard output is the screen (dos_route_stdout).
#pragma once
#include <cstddef>

// Writes `count` bytes at the cursor: the C runtime's text mode ends a line with CR LF,
// and CON expands TAB to the next multiple of 8 columns.
void dos_console_write(const void* data, size_t count);
