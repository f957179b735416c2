// The durable queue of frames on their way to the telemetry server, in DIR:
//   .orbirx-submit.queue    one SiDS form body a line, in the order the frames came
//   .orbirx-submit.done     the byte offset in the queue up to which the server took
//                           every line (decimal digits and a line end)
//   .orbirx-submit.refused  lines the server refused for good (a 4xx other than 408
//                           and 429), kept for the operator
// A frame is appended before it is ever posted, and the offset passes a line only once
// the server answered 2xx for it, so a restart, a kill or a crash sends on from the
// first line not taken; a kill between the server's answer and the offset's write sends
// that one line again. When every line is taken the queue is emptied. The queue holds
// at most submit_queue_limit waiting frames: beyond that a frame is not queued, and
// counted and said. A line the disk does not take (DIR full) is held in memory, in
// order, up to submit_hold_limit bytes, and written when the disk takes it again.
// Appending (the recorder's thread) and taking off (the poster's) share the queue under
// its lock; the poster reads lines without it, below the size it last saw.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

inline constexpr uint64_t submit_queue_limit = 100000;       // waiting frames, at most
inline constexpr size_t submit_hold_limit = size_t{4} << 20;  // bytes held while the disk takes none

struct SubmitQueue {
    std::mutex lock;
    int dir_fd = -1;             // DIR (not owned)
    int queue_fd = -1;           // .orbirx-submit.queue, appended to
    int done_fd = -1;            // .orbirx-submit.done
    uint64_t size = 0;           // bytes in the queue file (under lock)
    uint64_t done = 0;           // of them, taken by the server (under lock)
    uint64_t waiting = 0;        // lines not yet taken, the held ones included (under lock)
    uint64_t dropped = 0;        // frames not queued: the queue was full (under lock)
    std::deque<std::string> held;  // lines the disk did not take yet (under lock)
    size_t held_bytes = 0;
    bool full_said = false;      // the queue being full was said for this stretch
    std::string notes;           // lines for the operator, taken by queue_take_notes (under lock)
    std::string fault;           // the last disk fault said, so a repeat is not said again
};

// Opens (or makes) the queue files in DIR and finds where the server stopped taking.
// False with `error` naming the file when they cannot be opened.
bool queue_open(SubmitQueue& queue, int dir_fd, std::string& error);
void queue_close(SubmitQueue& queue);
// Appends one line (no line end in it). False when the queue is full (counted, said once).
bool queue_append(SubmitQueue& queue, const std::string& line);
// Writes held lines that the disk takes now.
void queue_retry_held(SubmitQueue& queue);
// The first line the server has not taken, with the offset of its end in `next`. False
// when none is in the file yet. The file is flushed to disk first.
bool queue_next(SubmitQueue& queue, std::string& line, uint64_t& next);
// The server took the lines before `next`: the offset is written (and the queue emptied
// when nothing waits any more).
void queue_taken(SubmitQueue& queue, uint64_t next);
// The server refused the line before `next` for good: kept in the refused file, taken off.
void queue_refused(SubmitQueue& queue, const std::string& line, uint64_t next);
// Lines for the operator since the last call ("" none).
std::string queue_take_notes(SubmitQueue& queue);
