// The run's side of the web pages (rx_live_feed.h).
#include "rx_live_feed.h"

#include <cerrno>
#include <unistd.h>

#include "rx_http.h"
#include "rx_recorder.h"

// The special members are defined here because the header only declares RxHttp, and the unique_ptr
// needs the whole type to destroy it.
RxLiveFeed::RxLiveFeed() = default;
RxLiveFeed::RxLiveFeed(RxLiveFeed&&) noexcept = default;
RxLiveFeed& RxLiveFeed::operator=(RxLiveFeed&&) noexcept = default;
RxLiveFeed::~RxLiveFeed()
{
    feed_stop(*this);
}

int feed_start(RxLiveFeed& feed, const std::string& address, const std::string& port, const std::string& dir_path,
               std::string& error)
{
    feed.http = std::make_unique<RxHttp>();
    if (http_start(*feed.http, address, port, dir_path, error) != 0) {
        // A null `http` is what makes the other calls no-ops, so a failed start must not leave one
        // behind.
        feed.http.reset();
        return -1;
    }
    return 0;
}

void feed_stop(RxLiveFeed& feed)
{
    if (feed.http) http_stop(*feed.http);
    feed.http.reset();
}

bool feed_serving(const RxLiveFeed& feed)
{
    return feed.http != nullptr;
}

namespace {

// The station's name and the submission's counts, which are the run's, not a pass's.
void copy_station(RxLiveFigures& to, const RxLiveFigures& from)
{
    to.station = from.station;
    to.submitting = from.submitting;
    to.submitted = from.submitted;
    to.waiting = from.waiting;
}

// The figures follow the pass taking bytes: a new one starts them again.
void follow_pass(RxLiveFeed& feed, const RxPass& pass)
{
    RxLiveFigures& live = feed.figures;
    // The same pass still going on keeps its figures; a different name, or a pass after an ended
    // one, starts from zero.
    if (live.recording && live.pass == pass.name) return;
    // A copy, since `live` is a reference to the figures cleared on the next line.
    RxLiveFigures kept = live;
    live = RxLiveFigures{};
    live.answered = kept.answered;
    copy_station(live, kept);
    live.recording = true;
    live.pass = pass.name;
}

}  // namespace

void feed_pass(RxLiveFeed& feed, const Recorder& recorder)
{
    if (!feed.http) return;
    RxLiveFigures& live = feed.figures;
    if (const RxPass* pass = recorder_receiving(recorder)) {
        follow_pass(feed, *pass);
        live.recording = true;
        live.pass = pass->name;
        live.bytes = pass->received;
        live.frames = pass->frame_count.frames;
        live.last_frame_utc = pass->last_frame_utc;
        live.chunks = pass->chunks.chunks;
        live.slots = chunks_slots(pass->chunks);
    } else if (live.recording) {
        // The bytes that ended the pass are counted with it.
        const RxPassTally& ended = recorder.last_ended;
        // The recorder's tally is taken only when it is of the pass shown; otherwise the figures
        // last counted stay.
        if (ended.name == live.pass) {
            live.bytes = ended.received;
            live.frames = ended.frames;
            live.last_frame_utc = ended.last_frame_utc;
            live.chunks = ended.chunks;
            live.slots = ended.slots;
        }
        // Once this is false, later calls without a receiving pass skip the branch, so the end
        // time is set once per pass.
        live.recording = false;
        live.ended_utc = time(nullptr);
    }
    // Figures equal to those last published are dropped there, so a call that changed nothing
    // answers no held request.
    live_publish_figures(feed.http->live, live);
}


void feed_station(RxLiveFeed& feed, const RxLiveFigures& station)
{
    if (!feed.http) return;
    // Changed in a copy first, so that counts that are the same as before end here without taking
    // the live page's lock.
    RxLiveFigures updated = feed.figures;
    copy_station(updated, station);
    if (updated == feed.figures) return;
    feed.figures = updated;
    live_publish_figures(feed.http->live, feed.figures);
}

void feed_run_started(RxLiveFeed& feed)
{
    if (!feed.http || !feed.figures.answered) return;
    feed.figures.answered = false;
    live_publish_figures(feed.http->live, feed.figures);
}

void feed_run_ended(RxLiveFeed& feed, bool batch)
{
    if (!feed.http) return;
    feed.figures.answered = batch;
    live_publish_figures(feed.http->live, feed.figures);
    // Needed even when the figures were published just above: equal figures leave the stamp as it
    // was, while this call moves it every time and so lets the held requests go.
    live_publish_results(feed.http->live);
}

int feed_pictures_fd(RxLiveFeed& feed, int screen_fd)
{
    if (!feed.http) return -1;
    // Asked on every turn of the loop: it also takes the wake-up of the watch descriptor.
    const bool watched = live_watched(feed.http->live);
    // poll passes over a negative descriptor, so -1 leaves the pipe unread while nobody watches.
    return watched && screen_fd >= 0 ? screen_fd : -1;
}

int feed_wake_fd(const RxLiveFeed& feed)
{
    return feed.http ? live_watch_fd(feed.http->live) : -1;
}

void feed_pictures(RxLiveFeed& feed, int& screen_fd)
{
    if (!feed.http || screen_fd < 0) return;
    uint8_t buffer[65536];
    std::string newest;
    // At most 32 reads of 64 KiB, 2 MiB in a call, so a pipe that keeps filling cannot hold up the
    // poll loop; an interrupted read uses up one of them.
    for (int i = 0; i < 32; ++i) {
        ssize_t n = read(screen_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A read of 0 is the pipe's end. The test of `n` comes first, so a negative count is never
        // cast to a size.
        if (n <= 0 || screen_frames_take(feed.screen_frames, buffer, static_cast<size_t>(n), newest) < 0) {
            close(screen_fd);
            screen_fd = -1;
            feed.screen_frames = RxScreenFrames{};
            break;
        }
    }
    // Published once, after the reads, and also when the pipe was closed just now: a picture
    // completed before that still reaches the page.
    if (!newest.empty()) live_publish_picture(feed.http->live, std::move(newest));
}
