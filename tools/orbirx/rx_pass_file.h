// One pass's file, below the pass splitter: making it (with its wake-up pipe), writing to
// it or holding what it cannot take, trying held bytes again, making it again when it or
// DIR vanished, flushing and closing. Every operation says what it did as RxEvent bits
// and notes (rx_records.h).
#pragma once
#include <string>

#include "rx_records.h"

// True while something of the pass is not in its file: no file yet, a copy of a vanished
// file under way, or held bytes.
bool pass_waiting(const RxPass& pass);

// Bytes of the pass that are not in its file yet.
uint64_t pass_waiting_bytes(const RxPass& pass);

// Makes the pass's file and its pipe in DIR, trying the variants of its first byte's
// second, then of `utc`. rx_event_started, or none with the pass holding.
int pass_open_file(Recorder& recorder, RxPass& pass, int64_t now_ms, time_t utc);

// Appends bytes taken for the pass: written when nothing waits before them, the rest held
// (and dropped beyond the limit).
void pass_put(Recorder& recorder, RxPass& pass, const uint8_t* data, size_t count, int64_t now_ms);

// Tries whatever waits: the file, the copy, the held bytes, in that order.
int pass_retry(Recorder& recorder, RxPass& pass, int64_t now_ms, time_t utc);

// Looks at DIR and the pass files; makes again what vanished. A combination of RxEvent.
int pass_files_check(Recorder& recorder, int64_t now_ms, time_t utc);

// Flushes the file to disk; a failure is said once.
void pass_flush(Recorder& recorder, RxPass& pass, int64_t now_ms);

// Flushes and closes the file and the pipe (the reader's end of file); bytes still
// waiting are lost and said to be.
void pass_close(Recorder& recorder, RxPass& pass);

// How the notes name a pass: its file name, or its UTC start while it has no file.
std::string pass_label(const RxPass& pass);

// The name of a pass whose first byte came at `utc`: pass-YYYYMMDD-HHMMSS.raw for
// variant 1, pass-YYYYMMDD-HHMMSS-N.raw for variant N (2 to rx_name_variants).
std::string pass_name(time_t utc, int variant);

// Creates the pass file exclusively in `dir_fd`, taking the first variant whose name is
// free. The open descriptor (read-write), or -1 with errno set (EEXIST when every variant
// is taken).
int create_pass_file(int dir_fd, time_t utc, std::string& name);
