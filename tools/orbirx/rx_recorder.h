// The recorder's byte path: received bytes into one capture file per pass, each append
// followed by one wake-up byte to the reader of the pass, the file flushed to disk every
// few seconds and at the end of the pass.
//
// A pass ends after a gap without bytes, but only between KISS frames: when the gap
// passes inside a frame (the newest byte is not FEND), the pass takes the bytes up to that
// frame's closing FEND, and that FEND also opens the next pass's file, since every frame
// starts with one; with nothing of the sort within one more gap the pass ends with its
// last frame cut.
//
// Nothing received is dropped while there is a way to keep it. Bytes that the file cannot
// take (DIR full, a file that cannot be made) are held in memory, in order, up to
// hold_limit_bytes over all passes, and written out when the file takes them again (tried
// every second); only beyond the limit are bytes dropped, and counted. A pass whose bytes
// are still held stays open after its end, its reader still waiting, until they are in
// its file. Every second the pass files and DIR are looked at: a file or a DIR that
// vanished (deleted, moved away) is made again and the pass goes on in a new file that
// starts with the old one's bytes, copied from its still open descriptor.
//
// Time comes in as arguments (a monotonic clock in milliseconds for the gap, flushes and
// retries, the UTC time in seconds for names), so tests and the fuzzer drive it with a
// clock of their own. Files are only ever created inside DIR, under names made from the
// time. What the operator should hear of comes out as lines in `notes`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "rx_pass_file.h"
#include "rx_records.h"

// Starts a run over DIR: `dir_fd` open on it (taken over; -1 for none) and its absolute
// path. Closes whatever an earlier run left open.
void recorder_reset(Recorder& recorder, int dir_fd, const std::string& dir_path, int64_t gap_ms);

// `count` bytes received at `now_ms`, the UTC time being `utc`. Ends the pass first when
// its gap has passed, starts one when none takes bytes, then writes them to the file (or
// holds them) before the wake-up byte goes out. A combination of RxEvent.
int recorder_bytes(Recorder& recorder, const uint8_t* data, size_t count, int64_t now_ms, time_t utc);

// Time passes: ends the pass at its gap, tries held bytes again, looks at the files and
// DIR, flushes a file that has waited a sync period, closes passes that are done.
int recorder_tick(Recorder& recorder, int64_t now_ms, time_t utc);

// The source ended: the pass taking bytes ends now (its last frame cut if one is open).
// What it still holds is written later, as for any pass. rx_event_ended or none, with
// the events of a file that vanished just before.
int recorder_end_pass(Recorder& recorder, int64_t now_ms, time_t utc);

// orbirx stops: the pass ends, held bytes get one last try, every pass is closed; what
// could not be written is said to be lost.
int recorder_finish(Recorder& recorder, int64_t now_ms, time_t utc);

// The next time recorder_tick has something to do, or -1 when nothing is due ever.
int64_t recorder_deadline_ms(const Recorder& recorder);

// The pass taking bytes, or nullptr between passes.
const RxPass* recorder_receiving(const Recorder& recorder);

// True while the pass file `name` is open: bytes may still come or wait to be written.
bool recorder_writing(const Recorder& recorder, const std::string& name);
