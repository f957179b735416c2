// The PC character patterns in the code page 437 layout (8Fh is A with ring), 256 glyphs
// per font, top row first, bit 7 the leftmost pixel. Generated at build time from the
// host's console fonts and compiled in, so nothing is read at run time.
#pragma once
#include <cstdint>

extern const uint8_t font_8x8[256 * 8];
extern const uint8_t font_8x14[256 * 14];
extern const uint8_t font_8x16[256 * 16];
