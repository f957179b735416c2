// The poster of the station's frames (net_submit.h).
#include "net_submit.h"

#include <chrono>
#include <cmath>

#include "net_http.h"
#include "rx_summary.h"

namespace {

// Steady time keeps the deadlines and the spacing of posts right when the wall clock is set. Its
// values mean something only against each other; the time of a frame comes separately as utc_ms.
int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string sids_form(const StationIdentity& station, std::span<const uint8_t> frame, int64_t utc_ms)
{
    // Two digits a byte, the high half first: 0xC0 becomes "C0". Hex digits need no escaping in a
    // form body, while the name and the time pass through url_escape.
    static const char hex[] = "0123456789ABCDEF";
    std::string frame_hex;
    frame_hex.reserve(frame.size() * 2);
    for (uint8_t b : frame) {
        frame_hex += hex[b >> 4];
        frame_hex += hex[b & 15];
    }
    return "noradID=" + std::to_string(station.norad) + "&source=" + url_escape(station.name) +
           "&timestamp=" + url_escape(format_utc(utc_ms)) + "&frame=" + frame_hex + "&locator=longLat" +
           "&longitude=" + sids_longitude(station.longitude) + "&latitude=" + sids_latitude(station.latitude);
}

std::string submit_identity_missing(const StationIdentity& station)
{
    // Each part brings its own leading space, so the parts join straight onto "submitting needs":
    // without a name and a number it reads "submitting needs --station --norad".
    std::string missing;
    if (station.name.empty()) missing += " --station";
    if (!station.has_position) missing += " --position";
    if (station.norad == 0) missing += " --norad";
    return missing.empty() ? "" : "submitting needs" + missing + " (or ORBIRX_STATION, ORBIRX_POSITION, ORBIRX_NORAD)";
}

bool Submitter::start(const std::string& url, const StationIdentity& station, int dir_fd, bool poster, std::string& error)
{
    // Both are set before the poster's thread starts, which then reads them without a lock.
    url_ = url;
    station_ = station;
    if (!url_allowed(url, error)) return false;
    if (!queue_open(queue_, dir_fd, error)) return false;
    // Set only once the queue is open, since stop() closes the queue on the strength of this flag.
    started_ = true;
    if (poster) poster_ = std::thread([this] { poster_loop(); });
    return true;
}

bool Submitter::queue_frame(std::span<const uint8_t> frame, int64_t utc_ms)
{
    bool queued = queue_append(queue_, sids_form(station_, frame, utc_ms));
    // A wake that arrives while the poster is not waiting is lost, which costs at most the second
    // that an idle poster sleeps.
    if (queued) wake_.notify_one();
    return queued;
}

void Submitter::take_kiss(const uint8_t* data, size_t count, int64_t utc_ms)
{
    // splitter_ keeps an unfinished frame from one call to the next, so a frame that spans two
    // calls gets the time of the call that brings its end.
    kiss_split(splitter_, data, count, [&](std::span<const uint8_t> frame) { queue_frame(frame, utc_ms); });
}

SubmitCounts Submitter::counts()
{
    SubmitCounts counts;
    counts.submitted = submitted_.load();
    counts.refused = refused_.load();
    std::lock_guard<std::mutex> hold(queue_.lock);
    counts.waiting = queue_.waiting;
    counts.dropped = queue_.dropped;
    return counts;
}

std::string Submitter::take_notes() { return queue_take_notes(queue_); }

// Uses backoff_ms_ and last_failure_ without a lock, so one thread at a time may post: the poster
// or a caller of drain().
int Submitter::post_one(HttpClient& client, int64_t& delay_ms)
{
    queue_retry_held(queue_);
    std::string line;
    uint64_t next = 0;
    if (!queue_next(queue_, line, next)) return 0;
    HttpAnswer answer;
    client.post_form(url_, line, answer);
    if (answer.outcome == http_cancelled) {
        delay_ms = 0;
        return -1;
    }
    long status = answer.status;
    if (answer.outcome == http_answered && status >= 200 && status < 300) {
        // The line leaves the queue only here or as refused, so any other outcome leaves it to be
        // posted again.
        queue_taken(queue_, next);
        submitted_ += 1;
        if (!last_failure_.empty()) {
            std::lock_guard<std::mutex> hold(queue_.lock);
            queue_.notes += "submitting to " + url_ + " again\n";
        }
        last_failure_.clear();
        backoff_ms_ = submit_backoff_first_ms;
        return 1;
    }
    // The same body would be refused again, so the line is set aside rather than hold up those
    // behind it. A 404 ends here; 408, 429 and 503 go on to the retry below.
    if (answer.outcome == http_answered && status >= 400 && status < 500 && status != 408 && status != 429) {
        queue_refused(queue_, line, next);
        refused_ += 1;
        std::lock_guard<std::mutex> hold(queue_.lock);
        queue_.notes += url_ + " refused a frame (HTTP " + std::to_string(status) +
                        "): kept in .orbirx-submit.refused, the others go on\n";
        return 1;
    }
    std::string why = answer.outcome == http_answered ? url_ + " answered HTTP " + std::to_string(status) : answer.error;
    // This failure waits the present delay and the next one double: 1000, 2000, 4000 and so on to
    // 256000, then 300000 ms.
    delay_ms = backoff_ms_;
    backoff_ms_ = std::min(backoff_ms_ * 2, submit_backoff_cap_ms);
    if (status == 429 && answer.retry_after_s >= 0)
        delay_ms = std::min<int64_t>(answer.retry_after_s * 1000, submit_backoff_cap_ms);
    // A reason that repeats is noted once, not at each attempt.
    if (why != last_failure_) {
        std::lock_guard<std::mutex> hold(queue_.lock);
        queue_.notes += "cannot submit: " + why + "; the frames wait in the queue (tried again with growing delays, at most 300 s)\n";
    }
    last_failure_ = why;
    return -1;
}

void Submitter::poster_loop()
{
    HttpClient client;
    client.cancel_on(&cancel_);
    client.set_timeout(30);
    const int64_t spacing_ms = 1000 / submit_rate_per_s;
    int64_t next_post_ms = 0;
    bool idle = false;
    for (;;) {
        // Stopping, what waits still goes out while the server takes it, until the deadline.
        if (stopping_.load() && (idle || backoff_ms_ > submit_backoff_first_ms || now_ms() >= stop_by_ms_.load())) break;
        int64_t wait_ms = next_post_ms - now_ms();
        if (wait_ms <= 0) {
            int64_t delay_ms = 0;
            int result = client.ready() ? post_one(client, delay_ms) : -1;
            idle = result == 0;
            if (result > 0) next_post_ms = now_ms() + spacing_ms;
            // A client that is not ready can post nothing, so the longest delay applies.
            if (result < 0) next_post_ms = now_ms() + (client.ready() ? delay_ms : submit_backoff_cap_ms);
            if (result != 0) continue;
            wait_ms = 1000;  // nothing waits: a new frame wakes the poster
        }
        std::unique_lock<std::mutex> hold(wake_lock_);
        // When stopping with nothing waiting, the sleep is skipped and the check at the top ends
        // the loop. A wake during a backoff does not shorten it, as the wait is worked out anew
        // from next_post_ms.
        if (!stopping_.load() || !idle) wake_.wait_for(hold, std::chrono::milliseconds(wait_ms));
    }
    exited_ = true;
    wake_.notify_all();
}

bool Submitter::drain(int attempts, const std::atomic<bool>* stop_flag)
{
    HttpClient client;
    client.cancel_on(stop_flag);
    client.set_timeout(30);
    const int64_t spacing_ms = 1000 / submit_rate_per_s;
    int failures = 0;
    while (!(stop_flag && stop_flag->load())) {
        int64_t delay_ms = 0;
        int64_t began = now_ms();
        int result = post_one(client, delay_ms);
        if (result == 0) return true;
        if (result > 0) {
            failures = 0;
            // The post's own time counts towards the spacing: at 20 a second, a post of 30 ms is
            // followed by 20 ms of sleep.
            int64_t left = spacing_ms - (now_ms() - began);
            if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
            continue;
        }
        if (++failures >= attempts) return false;
        // Sleeping in slices of 50 ms lets a stop request end even a delay of five minutes
        // quickly.
        for (int64_t slept = 0; slept < delay_ms && !(stop_flag && stop_flag->load()); slept += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Submitter::stop(int grace_ms)
{
    if (poster_.joinable()) {
        // Of 3000 ms, new posts may begin during the first 2000; the rest is left for one still
        // under way. The deadline is stored before stopping_, so a poster that sees the flag also
        // sees the deadline.
        stop_by_ms_ = now_ms() + grace_ms * 2 / 3;
        stopping_ = true;
        wake_.notify_all();
        {
            std::unique_lock<std::mutex> hold(wake_lock_);
            wake_.wait_for(hold, std::chrono::milliseconds(grace_ms), [this] { return exited_.load(); });
        }
        cancel_ = true;
        poster_.join();
    }
    // Clearing started_ below keeps the destructor's call from closing the queue a second time.
    if (started_) queue_close(queue_);
    started_ = false;
}
