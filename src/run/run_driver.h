// The run: settings, the sample store, the handlers, then one cycle per capture file.
#pragma once
#include <cstdint>

// argv[0] is the invocation path. 0 after a normal run, 1 after the usage text, 8 when
// the sample store cannot be reserved (an unknown option ends the process earlier), and
// lost_result_status (3) after a run in which a result could not be written or read.
int run(int argc, const char* const* argv);

// One capture file's cycle, with the name as typed: open (or "could not open file %s"),
// display, spectrum reset, working path, axis, status line, scan, then the save dialogue or
// the notice with its key wait, close. Needs the store reserved.
void process_capture_file(const char* name);

// Reserves and clears the sample store, or ends the process with status 8.
void reserve_sample_store();
// Size of the largest free memory block, in paragraphs.
uint16_t largest_free_block();

// Restores every program-wide record and the emulated machine's devices to their
// start-of-run state, so that tests run many scenarios in one process. The machine
// settings themselves are kept.
void reset_program_state();
