// Results a run could not write or read: a spectrum file, a log record, a side-file
// frame, a capture given up after a read error. The screen says what it says about each
// (or nothing, as for the log); a script learns of them here: one line on standard error
// for each file and reason, and the run's exit status.
#pragma once

// The exit status of a run that lost at least one result. 0 stays "every result written";
// no other status of the program is given after its capture files were processed.
inline constexpr int lost_result_status = 3;

enum class LostHow { write, read };

// Notes that the result `path` could not be written (or read) for the host's reason
// `host_errno` (0: unknown) and says so on standard error once:
// "orbiplot: cannot write PATH: REASON".
void note_lost_result(LostHow how, const char* path, int host_errno);

// Results lost since the reset.
int lost_result_count();

void reset_lost_results();
