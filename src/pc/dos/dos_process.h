// DOS process services: environment, version, the break (23h) and
// critical-error (24h) vectors, and the end of the process.
#pragma once
#include <csignal>
#include <cstdint>

// Environment lookup by the exact name as written ("QK.VID", dot included); nullptr when absent.
const char* dos_getenv(const char* name);

// The DOS major version the emulated machine reports.
int dos_major_version();

// Break handler (interrupt 23h): runs inside a console or file service call when the break
// key was pressed; the interrupted call then goes on.
using BreakVector = void (*)();
// Critical-error handler (interrupt 24h): error word (AH:AL), error code (low byte of DI),
// device driver header (name field at offset 10). Result: 0 ignore, 1 retry, 3 fail.
using CriticalErrorVector = int (*)(uint16_t error_word, uint16_t error_code, const uint8_t* device_header);

void dos_set_break_vector(BreakVector handler);
void dos_set_critical_error_vector(CriticalErrorVector handler);
CriticalErrorVector dos_critical_error_vector();

// Marks the break key as pressed. Safe to call from a signal handler.
void dos_raise_break();
// Runs the installed break handler for a pending break (or drops it when none is installed).
void dos_deliver_break();
// Set by dos_raise_break until the break is delivered.
extern volatile sig_atomic_t dos_break_pending;
// Entry of every console and file service: delivers a pending break to the installed
// break handler, then the service goes on. Inline, since the scan checks the keyboard
// after every frame.
inline void dos_service_entry()
{
    if (dos_break_pending) dos_deliver_break();
}

// Functions the host side registers to put the terminal back before the process ends.
using ExitHook = void (*)();
void dos_add_exit_hook(ExitHook hook);
void dos_run_exit_hooks();

// Ends the process with this status (after the exit hooks ran).
[[noreturn]] void dos_terminate(int status);

// Start-of-run state: no vectors, no pending break.
void reset_dos_process();
