// Results a run could not write or read: a spectrum file, a log record, a side-file
// frame, a capture given up after a read error. The screen says what it says about each
// (or nothing, as for the log); a script learns of them here: one line on standard error
// for each file and reason, and the run's exit status.
#pragma once

#include "format/lost_result_status.h"

enum class LostHow { write, read };

// Notes that the result `path` could not be written (or read) for the host's reason
// `host_errno` (0: unknown) and says so on standard error once:
// "orbiplot: cannot write PATH: REASON".
void note_lost_result(LostHow how, const char* path, int host_errno);

// Results lost since the reset.
int lost_result_count();

void reset_lost_results();
