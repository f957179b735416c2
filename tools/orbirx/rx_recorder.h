// The recorder's byte path: received bytes into one capture file per pass, a pass ended
// by a gap without bytes, each append followed by one wake-up byte to the reader of the
// pass, the file flushed to disk every few seconds and at the end of the pass.
//
// Time comes in as arguments (a monotonic clock in milliseconds for the gap and the
// flushes, the UTC time in seconds for the name), so tests and the fuzzer drive it with
// a clock of their own. Files are only ever created inside the directory `dir_fd`, and
// only under names made from the time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr int64_t rx_sync_period_ms = 2000;  // a received byte is on disk within this
inline constexpr int rx_name_variants = 99;          // pass-T.raw, pass-T-2.raw ... pass-T-99.raw

// The pass being recorded.
struct RxPass {
    int fd = -1;                 // the pass file, open for writing
    int wake_fd = -1;            // write end of the wake-up pipe (non-blocking, close-on-exec)
    std::string name;            // file name inside DIR, e.g. pass-20261223-175004.raw
    uint64_t bytes = 0;          // bytes written so far
    int64_t last_byte_ms = 0;    // monotonic time of the newest bytes
    int64_t synced_ms = 0;       // when the file was last flushed to disk
    bool dirty = false;          // bytes written since that flush
};

// The recorder, one per run.
struct Recorder {
    int dir_fd = -1;             // DIR, open; every file is created relative to it
    int64_t gap_ms = 120000;     // a pass ends after this long without a byte
    bool in_pass = false;        // a pass file is open
    RxPass pass;                 // valid while in_pass
    int handover_fd = -1;        // read end of the newest pass's pipe, until the caller takes it
    std::string handover_name;   // that pass's file name
    std::string ended_name;      // the name of the pass that ended last
    uint64_t ended_bytes = 0;    // its size
    unsigned passes_recorded = 0;  // passes started so far
    std::string error;           // what failed, when an operation reports rx_event_failed
};

// What an operation did; several may be set at once.
enum RxEvent {
    rx_event_none = 0,
    rx_event_started = 1,  // a pass began: handover_fd and handover_name are set
    rx_event_ended = 2,    // the pass ended: its file is flushed and closed, its pipe closed
    rx_event_failed = 4,   // a pass file could not be created or written: `error` says why
};

// Starts a run over the open directory `dir_fd` (not owned) with a gap in milliseconds.
// Closes whatever an earlier run left open.
void recorder_reset(Recorder& recorder, int dir_fd, int64_t gap_ms);

// `count` bytes received at `now_ms`, the UTC time being `utc`. Ends the pass first when
// the gap has passed, starts a pass when none is open, then writes every byte to the
// file before the wake-up byte goes out. A combination of RxEvent.
int recorder_bytes(Recorder& recorder, const uint8_t* data, size_t count, int64_t now_ms, time_t utc);

// Time passes: ends the pass at its gap, flushes a file that has waited a sync period.
int recorder_tick(Recorder& recorder, int64_t now_ms);

// Ends the pass now (the source ended, orbirx is stopping). rx_event_ended or none.
int recorder_end_pass(Recorder& recorder);

// The next time recorder_tick has something to do, or -1 when nothing is due ever.
int64_t recorder_deadline_ms(const Recorder& recorder);

// The name of a pass whose first byte came at `utc`: pass-YYYYMMDD-HHMMSS.raw for
// variant 1, pass-YYYYMMDD-HHMMSS-N.raw for variant N (2 to rx_name_variants).
std::string pass_name(time_t utc, int variant);

// Creates the pass file exclusively in `dir_fd`, taking the first variant whose name is
// free. The open descriptor, or -1 with errno set (EEXIST when every variant is taken).
int create_pass_file(int dir_fd, time_t utc, std::string& name);
