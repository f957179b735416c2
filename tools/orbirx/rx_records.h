// The recorder's records: the passes, the recorder, and the events its operations give.
// Apart from the operations (rx_recorder.h, rx_pass_file.h), so that the splitter and the
// pass file both use them without either including the other.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "rx_frame_count.h"
#include "rx_pass_chunks.h"

inline constexpr int64_t rx_sync_period_ms = 2000;   // a received byte is on disk within this
inline constexpr int64_t rx_check_period_ms = 1000;  // held bytes tried again, files and DIR looked at
// A pass at 9600 bit/s is about 1 MB in 15 minutes: 16 MiB keeps a whole night of passes
// while DIR is full, and costs nothing until it is used.
inline constexpr size_t rx_hold_limit_bytes = size_t{16} << 20;
inline constexpr int rx_name_variants = 99;          // pass-T.raw, pass-T-2.raw ... pass-T-99.raw

// One pass: taking bytes until it ends, then open until everything it holds is written.
struct RxPass {
    int fd = -1;                  // the pass file (read-write: it may have to be copied), -1 while there is none
    int wake_fd = -1;             // write end of its wake-up pipe (non-blocking, close-on-exec)
    std::string name;             // file name inside DIR, e.g. pass-20261223-175004.raw; empty until made
    time_t first_utc = 0;         // UTC second of the first byte, which names the file
    uint64_t received = 0;        // bytes taken for this pass, the dropped ones included
    uint64_t written = 0;         // bytes in the file
    std::string held;             // taken but not yet in the file, oldest first
    uint64_t dropped = 0;         // bytes lost: beyond the hold limit, unreadable, or never written
    int copy_fd = -1;             // a vanished file of this pass, still open: its bytes go first
    uint64_t copied = 0;          // of those, the bytes in the new file
    uint64_t copy_end = 0;        // how many there are
    std::string hold_reason;      // why the file took nothing the last time; empty while all goes in
    int64_t hold_since_ms = 0;    // when holding began
    uint64_t hold_dropped = 0;    // `dropped` when it began, so each stretch says its own loss
    bool dropping = false;        // the limit was reached in this stretch (said once)
    int64_t retry_ms = 0;         // when to try the file again while holding
    int64_t last_byte_ms = 0;     // monotonic time of the newest bytes
    int64_t synced_ms = 0;        // when the file was last flushed to disk
    bool dirty = false;           // bytes written since that flush
    std::string flush_reason;     // the last flush failure said, so a repeat is not said again
    bool frame_open = false;      // the newest byte is not FEND: a KISS frame is in progress
    RxFrameCount frame_count;     // the data frames the source gave so far (rx_frame_count.h)
    time_t last_frame_utc = 0;    // when the newest frame ended; 0 none yet
    RxPassChunks chunks;          // its spectrum's chunks so far, with Recorder::count_chunks
    int64_t end_by_ms = -1;       // the gap passed inside a frame: the pass ends at its FEND or then
    bool ended = false;           // takes no more bytes
    bool cut = false;             // it ended inside a frame
};

// What an ended pass amounted to, kept after the pass is closed for those who tell it.
struct RxPassTally {
    std::string name;             // its file's name (or label while it has none)
    uint64_t received = 0;        // bytes taken
    uint64_t frames = 0;          // data frames
    time_t last_frame_utc = 0;    // when the newest frame ended
    uint64_t chunks = 0;          // its spectrum's chunks, with Recorder::count_chunks
    uint64_t slots = 0;           // the chunks of their block range
};

// The read end of a pass's pipe, for orbiplot's run on that file.
struct RxHandover {
    std::string name;             // the pass file inside DIR
    int read_fd = -1;             // taken over by whoever takes the handover
    bool moved = false;           // an earlier file of the same pass vanished; this one goes on from it
};

// The recorder, one per run.
struct Recorder {
    int dir_fd = -1;                     // DIR, open (owned); every file is created relative to it
    std::string dir_path;                // DIR's absolute path, looked at every second, made again if gone
    dev_t dir_device = 0;                // the identity of the directory dir_fd holds
    ino_t dir_inode = 0;
    mode_t dir_mode = 0755;              // its permissions, for making it again
    int64_t gap_ms = 120000;             // a pass ends after this long without a byte
    size_t hold_limit_bytes = rx_hold_limit_bytes;  // bytes held in memory over all passes, at most
    std::deque<RxPass> passes;           // open passes, oldest first; only the newest may take bytes
    size_t held_bytes = 0;               // the sum of their `held`
    bool lead_fend = false;              // the next pass begins with the FEND that closed the last one
    int64_t checked_ms = 0;              // when the files and DIR were last looked at
    unsigned passes_recorded = 0;        // passes started so far
    RxPassTally last_ended;              // the pass that ended last
    std::vector<RxHandover> handovers;   // pipes of files just made, for the caller to take
    std::vector<std::string> moved;      // files that vanished: their runs read a file that is gone
    std::vector<std::string> notes;      // lines for the operator, for the caller to print and clear
    std::string error;                   // why DIR is lost, when an operation reports rx_event_failed
    bool timestamps = false;             // --timestamps: a timestamp frame before each frame
    bool count_chunks = false;           // count each pass's spectrum chunks (for the live page)
    int64_t utc_ms = 0;                  // the caller's wall clock in ms for the next bytes (0: their UTC second)
    int64_t stamp_ms = 0;                // the time the timestamp frames of the bytes being taken carry
};

// What an operation did; several may be set at once. Notes may come with any of them.
enum RxEvent {
    rx_event_none = 0,
    rx_event_started = 1,  // pass files were made: `handovers` holds their pipes
    rx_event_ended = 2,    // the pass taking bytes ended (its held bytes may still be on their way)
    rx_event_moved = 4,    // pass files vanished and go on in new ones: `moved` names them
    rx_event_failed = 8,   // DIR vanished and cannot be made again: `error` says why
};

