// Submission of the station's frames to the network's telemetry server in the SiDS form
// (noradID, source, timestamp, frame, locator, longitude, latitude). Every frame goes
// first into the durable queue in DIR (net_queue.h); a poster of its own, a thread
// apart from the recorder's loop, takes the queue's lines in order and posts them one by
// one, at most submit_rate_per_s a second, each taken off only when the server answered
// 2xx. A failure (no server, a 5xx, a 429, a broken connection) is retried after a delay
// that doubles from a second to at most five minutes (a 429 waits its Retry-After,
// at most as long); a 4xx other than 408 and 429 is a refusal for good, and that line
// goes to the refused file. The recorder's thread only splits the KISS frames and appends
// a line to a file: it never waits for the network.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "net_queue.h"
#include "net_station.h"

inline constexpr int submit_rate_per_s = 20;
inline constexpr int64_t submit_backoff_first_ms = 1000;
inline constexpr int64_t submit_backoff_cap_ms = 300000;

// The SiDS form body of one frame received at `utc_ms` (the frame in upper-case hex, the
// time as 2024-03-10T09:53:03.123Z).
std::string sids_form(const StationIdentity& station, std::span<const uint8_t> frame, int64_t utc_ms);

// What is missing for submitting ("" when nothing): a name, a position, a catalogue number.
std::string submit_identity_missing(const StationIdentity& station);

// KISS data frames out of the bytes as they come (command 00h; every other command, the
// timestamp frames among them, is passed over).
struct KissSplitter {
    bool in_frame = false;
    bool escape = false;
    bool overlong = false;
    std::string frame;   // the command byte, then the frame's bytes
};
// Calls `take(frame)` for each data frame ended in `data`.
template <typename Take>
void kiss_split(KissSplitter& splitter, const uint8_t* data, size_t count, Take&& take)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        if (b == 0xC0) {
            if (splitter.in_frame && !splitter.overlong && splitter.frame.size() > 1 &&
                (static_cast<uint8_t>(splitter.frame[0]) & 0x0F) == 0)
                take(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(splitter.frame.data()) + 1,
                                              splitter.frame.size() - 1));
            splitter.in_frame = true;
            splitter.escape = false;
            splitter.overlong = false;
            splitter.frame.clear();
            continue;
        }
        if (!splitter.in_frame) continue;
        if (splitter.escape) {
            b = b == 0xDC ? 0xC0 : b == 0xDD ? 0xDB : b;
            splitter.escape = false;
        } else if (b == 0xDB) {
            splitter.escape = true;
            continue;
        }
        if (splitter.frame.size() > 65536) splitter.overlong = true;
        else splitter.frame += static_cast<char>(b);
    }
}

struct SubmitCounts {
    uint64_t submitted = 0;  // taken by the server in this run
    uint64_t waiting = 0;    // in the queue
    uint64_t dropped = 0;    // not queued: the queue was full
    uint64_t refused = 0;    // refused for good in this run
};

class Submitter {
public:
    Submitter() = default;
    ~Submitter() { stop(); }
    Submitter(const Submitter&) = delete;
    Submitter& operator=(const Submitter&) = delete;
    // Opens the queue in DIR; with `poster`, starts posting in a thread of its own.
    bool start(const std::string& url, const StationIdentity& station, int dir_fd, bool poster, std::string& error);
    bool started() const { return started_; }
    // The recorder's bytes received at `utc_ms`: each data frame they end is queued.
    void take_kiss(const uint8_t* data, size_t count, int64_t utc_ms);
    // One frame, queued.
    bool queue_frame(std::span<const uint8_t> frame, int64_t utc_ms);
    SubmitCounts counts();
    // Lines for the operator since the last call.
    std::string take_notes();
    // Posts in this thread until the queue is empty (true) or `attempts` posts in a row
    // failed (false); `stop_flag` ends it early.
    bool drain(int attempts, const std::atomic<bool>* stop_flag);
    // Ends the poster: it goes on posting what waits while the server takes it, for at
    // most `grace_ms`; a post still under way then is cut off (its line stays queued).
    // The queue is closed.
    void stop(int grace_ms = 3000);

private:
    // One post of the first waiting line: 1 taken (or refused for good), 0 nothing waits,
    // -1 it failed (the delay to wait in `delay_ms`).
    int post_one(class HttpClient& client, int64_t& delay_ms);
    void poster_loop();
    std::string url_;
    StationIdentity station_;
    SubmitQueue queue_;
    KissSplitter splitter_;
    std::thread poster_;
    std::mutex wake_lock_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> exited_{false};
    std::atomic<int64_t> stop_by_ms_{0};  // while stopping: posting ends by then
    std::atomic<uint64_t> submitted_{0};
    std::atomic<uint64_t> refused_{0};
    std::string last_failure_;   // the poster's last failure said
    int64_t backoff_ms_ = submit_backoff_first_ms;
    bool started_ = false;
};
