// What the live page shows, as the poll loop publishes it and the server's threads read
// it: the pass's figures, the newest picture of orbiplot's screen and a stamp counting
// the changes, under a lock of this unit's own that is held only for a copy, so no
// browser, however slow, ever holds up a byte of the recording.
// Beside it the long poll of /status: a request that names the change it has seen is held
// (its connection suspended by the server, no thread blocked on it) until the next
// change, its time is up, its client hangs up or the server stops, and then let go by the
// holder's thread, the only one that lets requests go. The server is reached through two
// hooks only (suspend, resume), so all of this is tested in-process without one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the live page says of the pass.
struct RxLiveFigures {
    bool recording = false;    // a pass takes bytes now
    std::string pass;          // its file, or the last pass's once it ended
    uint64_t bytes = 0;        // bytes received so far
    uint64_t frames = 0;       // KISS frames so far
    time_t last_frame_utc = 0; // when the newest frame ended; 0 none yet
    time_t ended_utc = 0;      // when the last pass ended; 0 while it goes on or before any
    uint64_t chunks = 0;       // spectrum chunks of the pass so far (sample frames)
    uint64_t slots = 0;        // the chunks its block range holds; 0 while unknown
    bool answered = false;     // orbiplot's question on the screen was answered by the batch run
    std::string station;       // --station: the name the station's frames carry
    bool submitting = false;   // --submit: frames go to the telemetry server
    uint64_t submitted = 0;    // frames the server took (this run)
    uint64_t waiting = 0;      // frames in the queue, not yet taken
};

inline bool operator==(const RxLiveFigures& a, const RxLiveFigures& b)
{
    return a.recording == b.recording && a.pass == b.pass && a.bytes == b.bytes && a.frames == b.frames &&
           a.last_frame_utc == b.last_frame_utc && a.ended_utc == b.ended_utc && a.chunks == b.chunks &&
           a.slots == b.slots && a.answered == b.answered && a.station == b.station &&
           a.submitting == b.submitting && a.submitted == b.submitted && a.waiting == b.waiting;
}

// How the holder reaches the server: `suspend` is called, under the lock, before a request
// is held; `resume` when it is let go (its answer is then made by the server's thread).
struct RxHoldHooks {
    void (*suspend)(void* request) = nullptr;
    void (*resume)(void* request) = nullptr;
};

struct RxHeld {
    void* request;  // the server's connection
    int fd;         // its socket, watched for the client's hang-up
    uint64_t seen;
    int64_t until_ms;
};

// What one /status answer is made from.
struct RxLiveView {
    RxLiveFigures figures;
    uint64_t version = 0;  // pictures received so far
    uint64_t stamp = 0;    // changes so far
};

struct RxLive {
    std::mutex lock;  // guards everything below but the thread and the two descriptors
    std::shared_ptr<const std::string> picture;
    uint64_t version = 0;
    uint64_t stamp = 0;  // changes so far: pictures, figures, the end of a run of orbiplot
    RxLiveFigures figures;

    RxHoldHooks hooks;
    int64_t hold_ms = 20000;  // a held request is answered after this long at most
    size_t held_limit = 0;    // at most this many held at once
    int64_t watch_ms = 3000;  // the page counts as watched this long after its last request
    std::vector<RxHeld> held;
    bool running = false;   // the holder's thread is there to let requests go
    bool stopping = false;
    int64_t watched_ms = INT64_MIN / 2;  // the last /status or /screen.png
    int wake_fd = -1;   // an eventfd: something changed, a request was held, or stop
    int watch_fd = -1;  // an eventfd for the poll loop: the page is watched again
    std::thread thread;

    RxLive() = default;
    RxLive(const RxLive&) = delete;
    RxLive& operator=(const RxLive&) = delete;
    ~RxLive();
};

// Starts the holder's thread, holding at most `held_limit` requests at once, each at most
// `hold_ms`. Without it (an eventfd refused) every /status is answered at once, as a plain
// poll. 0 when the thread runs.
int live_start(RxLive& live, const RxHoldHooks& hooks, size_t held_limit, int64_t hold_ms);
// Lets every held request go, ends the thread, closes the descriptors (no-op when not started).
void live_stop(RxLive& live);

// The poll loop's side.
void live_publish_picture(RxLive& live, std::string&& png);
void live_publish_figures(RxLive& live, const RxLiveFigures& figures);
// A run of orbiplot ended: the last pass's spectrum files may have changed.
void live_publish_results(RxLive& live);
// Whether the live page is watched now (a request held, or one within watch_ms); reading
// it clears live_watch_fd, which becomes readable when the page is watched again after
// nobody did (-1 when not started).
bool live_watched(RxLive& live);
int live_watch_fd(const RxLive& live);

// The server's side.
RxLiveView live_view(RxLive& live);
std::shared_ptr<const std::string> live_picture(RxLive& live);
// A request of the live page's came: the poll loop is woken when nobody watched before it.
void live_note_watch(RxLive& live);
// Holds `request` (socket `fd`) that has seen stamp `seen`; false when it is to be answered
// at once (something changed since, too many are held, no thread, stopping).
bool live_hold(RxLive& live, void* request, int fd, uint64_t seen);
