// Bytes typed at a terminal turned into PC key codes as DOS console input delivers them:
// an extended key (cursor, editing and function keys, Alt+letter) as 0 followed by its PC
// scan code, Enter 13, Backspace 8, everything else as its code page 437 code. A pure
// function, so the whole table is tested without a terminal; the host's terminal reader
// is a thin loop around it.
#pragma once
#include <cstddef>
#include <cstdint>

struct KeyDecode {
    size_t used;        // bytes taken from the input; 0: a cut sequence, wait for more bytes
    uint8_t codes[2];   // the PC key codes of the key, codes[0] first
    int code_count;     // how many of `codes` are set: 0 (nothing for the tool), 1 or 2
    bool break_key;     // the key is Ctrl-C: the break key, never a key code
};

// Decodes the first key of `bytes`. `more_may_come` tells whether further bytes may still
// arrive soon: while it holds, a cut escape sequence or UTF-8 character is left in the
// input (used 0); without it (the short wait after ESC is over) a lone ESC is the Escape
// key, 27. Sequences that name no PC key are taken whole and give no code, so they never
// reach the tool as stray characters. With no bytes, used is 0.
KeyDecode decode_key(const uint8_t* bytes, size_t count, bool more_may_come);

// The PC scan code of a letter key (a to z, either case); 0 for anything else.
uint8_t letter_scan_code(uint8_t letter);
