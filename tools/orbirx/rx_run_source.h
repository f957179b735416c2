// The source as the poll loop sees it: what to wait on and until when, the attempts to
// open it and their delays, the bytes it gives handed to the recorder, and what its end
// or loss means (standard input's end ends the recording, a server's orderly close the
// pass, a drop is retried and the pass goes on in the same file within the gap).
#pragma once
#include <cstdint>
#include <poll.h>
#include <string>

#include "rx_run.h"

// A failed attempt or a lost link: the next attempt after the backoff's delay, said
// unless it is the failure said last.
void schedule_retry(RxRun& run, int64_t now_ms, const std::string& error);

// Opens the source when it is closed and its retry is due.
void source_attempt_due(RxRun& run, int64_t now_ms);

// What the loop waits on for the source (fd -1 for nothing), and in `until_ms` the time
// by which it must look again (unchanged when none).
struct pollfd source_watch(const RxRun& run, int64_t& until_ms);

// After the wait: `ready` when the watch said so. A connection's outcome, an attempt
// that timed out, or the bytes that came.
void source_after_wait(RxRun& run, bool ready);
