// The source in the poll loop (rx_run_source.h).
#include "rx_run_source.h"

#include <cstdio>
#include <ctime>

#include "rx_run_events.h"

void schedule_retry(RxRun& run, int64_t now_ms, const std::string& error)
{
    int64_t delay_ms = backoff_failed(run.backoff, now_ms);
    run.link.retry_at_ms = now_ms + delay_ms;
    if (error != run.last_failure) {
        char delay[32];
        snprintf(delay, sizeof delay, "%.2f", static_cast<double>(delay_ms) / 1000.0);
        note(run, run.options->source.text + ": " + error + "; trying again in " + delay +
                      " s and then with growing delays (at most 30 s)");
        run.last_failure = error;
    }
}

namespace {

void link_opened(RxRun& run, int64_t now_ms)
{
    backoff_connected(run.backoff, now_ms);
    if (!run.last_failure.empty() || run.recorder.passes_recorded > 0) note(run, "connected to " + run.options->source.text);
    run.last_failure.clear();
}

// The link was lost, or the source ended. Standard input ends the recording. A server
// that closes the connection in order ends the pass (the soundmodem stopped or restarted);
// orbirx connects again for the next one. A connection that was reset or failed, or a
// serial line that was lost, is a drop: retried, and within the gap the pass goes on in
// the same file.
void link_dropped(RxRun& run, int64_t now_ms, bool orderly)
{
    const RxSource& source = run.options->source;
    link_close(source, run.link);
    if (source.kind == rx_source_stdin) {
        stop_recording(run, false);
        return;
    }
    bool in_pass = recorder_receiving(run.recorder) != nullptr;
    run.last_failure.clear();
    if (source.kind == rx_source_tcp && orderly) {
        std::string why = std::string("the server closed the connection") + (in_pass ? " (the pass ends)" : "");
        // With --once the end of this pass is the end of orbirx: nothing is tried again.
        if (in_pass && run.options->once)
            note(run, why);
        else
            schedule_retry(run, now_ms, why);
        take_events(run, recorder_end_pass(run.recorder, now_ms, time(nullptr)));
        return;
    }
    std::string why = source.kind == rx_source_tcp ? "the connection was lost" : "the line was lost";
    if (in_pass) why += " (the pass goes on in the same file if bytes come within the gap)";
    schedule_retry(run, now_ms, why);
}

void take_bytes(RxRun& run)
{
    static uint8_t buffer[65536];
    // Standard input may be a blocking descriptor: one read per wake-up.
    int reads = run.options->source.kind == rx_source_stdin ? 1 : 16;
    for (int i = 0; i < reads && run.link.state == rx_link_open; ++i) {
        ssize_t n = link_read(run.link, buffer, sizeof buffer);
        int64_t now_ms = monotonic_ms();
        if (n == rx_read_nothing) return;
        if (n <= 0) {
            link_dropped(run, now_ms, n == 0);
            return;
        }
        backoff_delivered(run.backoff);
        struct timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        run.recorder.utc_ms = static_cast<int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
        int events = recorder_bytes(run.recorder, buffer, static_cast<size_t>(n), now_ms, wall.tv_sec);
        if (run.submitter->started())
            run.submitter->take_kiss(buffer, static_cast<size_t>(n), static_cast<int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000);
        take_events(run, events);
        feed_pass(run.feed, run.recorder);
        if (run.recording_done || static_cast<size_t>(n) < sizeof buffer) return;
    }
}

}  // namespace

void source_attempt_due(RxRun& run, int64_t now_ms)
{
    if (run.link.state != rx_link_closed || now_ms < run.link.retry_at_ms) return;
    std::string error;
    int result = link_attempt(run.options->source, run.link, now_ms, error);
    if (result == rx_attempt_open) {
        if (run.link.state == rx_link_open) link_opened(run, now_ms);
        return;
    }
    schedule_retry(run, now_ms, error);
}

struct pollfd source_watch(const RxRun& run, int64_t& until_ms)
{
    auto sooner = [&](int64_t t) {
        if (until_ms < 0 || t < until_ms) until_ms = t;
    };
    if (run.recording_done) return {-1, 0, 0};
    if (run.link.state == rx_link_open) return {run.link.fd, POLLIN, 0};
    if (run.link.state == rx_link_connecting) {
        sooner(run.link.connect_by_ms);
        return {run.link.fd, POLLOUT, 0};
    }
    if (run.link.state == rx_link_closed) sooner(run.link.retry_at_ms);
    return {-1, 0, 0};
}

void source_after_wait(RxRun& run, bool ready)
{
    if (!ready) {
        if (run.link.state == rx_link_connecting && monotonic_ms() >= run.link.connect_by_ms) {
            std::string error;
            link_connect_done(run.link, true, error);
            schedule_retry(run, monotonic_ms(), error);
        }
        return;
    }
    if (run.link.state == rx_link_connecting) {
        std::string error;
        if (link_connect_done(run.link, false, error) == rx_attempt_open) {
            link_opened(run, monotonic_ms());
        } else {
            schedule_retry(run, monotonic_ms(), error);
        }
    } else if (run.link.state == rx_link_open) {
        take_bytes(run);
    }
}
