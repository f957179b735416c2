// Code page 437, the PC's character set, as Unicode: what the terminal mirror draws for a
// character cell, and what a key typed as a UTF-8 character means to the tool. The codes
// 1 to 31 and 127 are the PC's glyphs (smiley, card suits, arrows, house), not controls,
// so no byte of the emulated screen can ever reach the host terminal as a control.
#pragma once
#include <cstddef>
#include <cstdint>

// The Unicode character that the PC draws for code `c`; 0 and 255 draw as a blank.
char32_t cp437_to_unicode(uint8_t c);

// The code page 437 code of a Unicode character: 1 found (code in `*code`), 0 none.
// Printable ASCII maps to itself; controls other than the PC glyphs map to nothing.
int unicode_to_cp437(char32_t u, uint8_t* code);

// A 7-bit printable stand-in for a character, for terminals without Unicode: ASCII as it
// is, letters with accents as their base letter, everything else '?'.
char ascii_stand_in(char32_t u);

// Appends the UTF-8 bytes of `u` to `out` (at most 4 bytes); gives the count written.
size_t utf8_encode(char32_t u, char* out);

// The first character of UTF-8 bytes: the bytes it takes (1 to 4), with the character in
// `*u`; 0 when the bytes are the start of a longer character that is cut short; an
// invalid byte takes 1 byte and gives U+FFFD.
size_t utf8_decode(const uint8_t* bytes, size_t count, char32_t* u);
