// The poll loop of a run: it sleeps until a byte, a deadline (gap, flush, retry) or a
// signal comes, hands what came to the recorder, the source or orbiplot's runs
// (rx_run_*.cpp), and ends the run on a stop request, a lost DIR, or the source's end
// once every pass is written and every run of orbiplot has ended. Signals are blocked
// but while the loop looks for them, so none ever cuts a write short.
#include "rx_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "rx_run.h"
#include "rx_run_events.h"
#include "rx_run_orbiplot.h"
#include "rx_run_source.h"
#include "rx_run_start.h"
#include "net/net_recorder_hooks.h"

namespace {

// What the signal handlers count; nothing else is touched from them.
volatile sig_atomic_t stop_requests = 0;   // SIGINT, SIGTERM and SIGHUP received
volatile sig_atomic_t child_events = 0;    // SIGCHLD received

void on_stop(int) { stop_requests = stop_requests + 1; }
void on_child(int) { child_events = child_events + 1; }

// The handlers installed and their signals blocked; `loop_mask` is the mask that lets
// them in.
void take_signals(sigset_t& loop_mask)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    action.sa_handler = on_child;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &loop_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigdelset(&loop_mask, s);
}

// ppoll takes a pending signal only when it would sleep: with a source that is always
// readable (standard input from /dev/zero), or a deadline already past, it does not.
// Signals still pending are taken here, between two steps of the loop.
void take_pending_signals(const sigset_t& loop_mask)
{
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    if (!sigismember(&pending, SIGINT) && !sigismember(&pending, SIGTERM) && !sigismember(&pending, SIGHUP) &&
        !sigismember(&pending, SIGCHLD))
        return;
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &loop_mask, &blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

void begin_stop(RxRun& run)
{
    run.stopping = true;
    stop_recording(run, true);
    std::vector<std::string> names;
    viewer_drop_queue(run.viewer, names);
    tell_not_run(run, names);
}

// Every request counts, however many came in one wait: the first ends the recording,
// a second does not wait for orbiplot's questions any longer.
void on_stop_requests(RxRun& run, int seen)
{
    int before = run.stops_seen;
    run.stops_seen = seen;
    if (before < 1) begin_stop(run);
    if (seen >= 2 && run.viewer.child > 0 && !run.viewer.child_ended_by_us) viewer_end_run(run.viewer);
}

// What is due before the next wait. False when the run is over.
bool step(RxRun& run)
{
    int64_t now_ms = monotonic_ms();
    take_events(run, recorder_tick(run.recorder, now_ms, time(nullptr)));
    // Stop requests first: a run killed along with orbirx (a whole service stopped)
    // is then not set to run again.
    if (stop_requests > run.stops_seen) on_stop_requests(run, stop_requests);
    if (run.dir_lost && !run.stopping) begin_stop(run);
    if (child_events) {
        child_events = 0;
        child_ended(run);
    }
    if (run.recording_done) {
        if (run.link.fd >= 0 || recorder_receiving(run.recorder)) stop_recording(run, false);
        // Held bytes are still written out after the source's end; orbiplot waits for them.
        if (run.viewer.child <= 0 && run.viewer.queue.empty() && run.recorder.passes.empty()) return false;
    } else {
        source_attempt_due(run, now_ms);
    }
    show_waiting(run);
    if (run.submitter->started()) {
        for (const std::string& line : submit_notes(*run.submitter)) note(run, line);
        RxLiveFigures station;
        station_figures(*run.options, *run.submitter, station);
        feed_station(run.feed, station);
    }
    return true;
}

void loop(RxRun& run, const sigset_t& loop_mask)
{
    while (step(run)) {
        // orbiplot's pictures are taken only while someone watches the live page: left in
        // the pipe, the last one keeps orbiplot from making more.
        int64_t deadline_ms = recorder_deadline_ms(run.recorder);
        // The poster's counts and lines are looked at four times a second while frames
        // wait, else once a second.
        if (run.submitter->started()) {
            int64_t look_ms = monotonic_ms() + (run.submitter->counts().waiting ? 250 : 1000);
            if (deadline_ms < 0 || look_ms < deadline_ms) deadline_ms = look_ms;
        }
        struct pollfd watches[3] = {source_watch(run, deadline_ms),
                                    {feed_pictures_fd(run.feed, run.viewer.screen_fd), POLLIN, 0},
                                    {feed_wake_fd(run.feed), POLLIN, 0}};
        struct timespec timeout;
        struct timespec* wait = nullptr;
        if (deadline_ms >= 0) {
            int64_t left_ms = deadline_ms - monotonic_ms();
            if (left_ms < 0) left_ms = 0;
            timeout.tv_sec = static_cast<time_t>(left_ms / 1000);
            timeout.tv_nsec = static_cast<long>(left_ms % 1000) * 1000000 + 999999;  // never wake just before
            wait = &timeout;
        }
        int ready = ppoll(watches, 3, wait, &loop_mask);
        if (ready >= 0) take_pending_signals(loop_mask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            note(run, std::string("poll failed: ") + strerror(errno));
            run.status = rx_failure;
            if (!run.stopping) begin_stop(run);
            continue;
        }
        if (ready > 0 && watches[1].fd >= 0 && watches[1].revents) feed_pictures(run.feed, run.viewer.screen_fd);
        source_after_wait(run, ready > 0 && watches[0].fd >= 0 && watches[0].revents != 0);
    }
}

}  // namespace

int orbirx_run(const RxOptions& options)
{
    RxRun run;
    run.options = &options;
    stop_requests = 0;
    child_events = 0;
    link_guard_standard_descriptors();
    sigset_t loop_mask;
    int status = start_run(run);
    if (status == rx_ok) {
        take_signals(loop_mask);
        status = start_source(run);
    }
    if (status != rx_ok) {
        feed_stop(run.feed);
        run.submitter->stop();
        return status;
    }
    loop(run, loop_mask);
    feed_stop(run.feed);
    submit_finish(*run.submitter);
    if (run.viewer.screen_fd >= 0) close(run.viewer.screen_fd);
    run.viewer.screen_fd = -1;
    if (run.viewer.keyboard_fd >= 0) close(run.viewer.keyboard_fd);
    show_held(run);
    unsigned passes = run.recorder.passes_recorded;
    if (run.viewer.view) {
        printf("orbirx: %u pass%s recorded in %s\n", passes, passes == 1 ? "" : "es", options.dir.c_str());
        fflush(stdout);
    }
    return run.status;
}
