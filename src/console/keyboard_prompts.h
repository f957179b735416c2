// Keyboard operations of the tool: console input primitives, drain, the two key waits and
// the yes/no question confirmed with Enter. Extended keys arrive as 0 and a second code.
#pragma once
#include <cstdint>

#include "pc/dos/keyboard.h"

inline bool key_waiting()    // a key code is waiting; consumes nothing
{
    return dos_key_waiting();
}
uint8_t read_key();          // the next code, waiting for one; no echo
void drain_keys();           // discards every waiting code
void wait_for_key();         // one key, an extended key (both codes) included
void wait_for_plain_key();   // waits until a key that is not an extended key
int ask_yes_no();            // 1 yes, 0 no, after Enter; the answer is echoed
