// The keyboard: a queue of 8-bit key codes as DOS console input delivers them without echo
// (an extended key is 0 followed by its PC scan code), fed by a host source (terminal or
// standard input) or by tests. The break key never enters the queue (dos_raise_break).
//
// End of input: when the queue is empty and the source has nothing more to give (standard
// input exhausted or closed, or no source at all), no wait may hang. DOS console reads
// then give 'n' and Enter in turn, so a yes/no question is answered no and every key wait
// ends; the keyboard BIOS read gives 'F', so the critical-error question is answered Fail.
// The status checks report no key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/dos/dos_process.h"

// --- DOS console input (interrupt 21h functions 08h and 0Bh): detect the break key ---
// The status check runs between every two frames of a scan: while the keyboard is quiet
// (nothing queued, and nothing can come: no source or its input ended, and no idle poll)
// it is a flag test and the break check.
extern bool keyboard_quiet;
bool dos_key_waiting_polled();
inline bool dos_key_waiting()
{
    if (keyboard_quiet && !dos_break_pending) return false;
    return dos_key_waiting_polled();
}
uint8_t dos_read_key();

// --- Keyboard BIOS (interrupt 16h functions 00h and 01h): no break detection ---
bool bios_key_available();
uint8_t bios_read_key();

// --- Sources ---
// Appends codes at the end of the queue (tests, and the host sources).
void keyboard_push(const uint8_t* codes, size_t count);
void keyboard_push_text(const char* text);
size_t keyboard_queued();

// A host source. poll(false) moves whatever input is ready into the queue without waiting;
// poll(true) waits until at least one code was queued or input ended. Either returns 0
// once input has ended for good, 1 otherwise.
using KeySource = int (*)(bool wait);
void keyboard_attach_source(KeySource source);

// Called just before a read would wait for a key (the terminal mirror redraws then).
using BeforeKeyWait = void (*)();
void keyboard_set_before_wait(BeforeKeyWait hook);

// Called on every status check that finds the source's input at its end (the terminal
// mirror still redraws during a scan when standard input is closed).
using IdlePoll = void (*)();
void keyboard_set_idle_poll(IdlePoll hook);

// Start-of-run state: empty queue, no source (so reads meet the end of input at once).
void reset_keyboard();
