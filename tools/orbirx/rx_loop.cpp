#include "rx_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rx_backoff.h"
#include "rx_recorder.h"
#include "rx_source.h"
#include "rx_viewer.h"

namespace {

volatile sig_atomic_t stop_requests = 0;   // SIGINT, SIGTERM and SIGHUP received
volatile sig_atomic_t child_events = 0;    // SIGCHLD received

void on_stop(int) { stop_requests = stop_requests + 1; }
void on_child(int) { child_events = child_events + 1; }

int64_t monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The state of one run of orbirx.
struct Run {
    const RxOptions* options = nullptr;
    Recorder recorder;
    RxLink link;
    RxBackoff backoff;
    Viewer viewer;
    std::string held;            // messages kept back while orbiplot owns the terminal
    std::string last_failure;    // the last link failure shown, so a repeat is not shown again
    bool recording_done = false; // no more bytes will be taken from the source
    bool waiting_shown = false;  // the waiting line stands for the present wait
    int status = rx_ok;
};

bool terminal_is_busy(const Run& run)
{
    return run.viewer.view && run.viewer.child > 0 && isatty(STDERR_FILENO);
}

void note(Run& run, const std::string& text)
{
    std::string line = "orbirx: " + text + "\n";
    if (terminal_is_busy(run)) {
        if (run.held.size() < 8192) run.held += line;
        return;
    }
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

void show_held(Run& run)
{
    if (run.held.empty()) return;
    fputs(run.held.c_str(), stderr);
    fflush(stderr);
    run.held.clear();
}

// Between passes, at the terminal: which source, how many passes so far.
void show_waiting(Run& run)
{
    if (!run.viewer.view || run.waiting_shown || run.recording_done) return;
    if (run.viewer.child > 0 || !run.viewer.queue.empty()) return;
    const RxOptions& options = *run.options;
    if (run.recorder.in_pass) {
        printf("orbirx: still recording %s from %s (not shown)\n", run.recorder.pass.name.c_str(),
               options.source.text.c_str());
    } else {
        unsigned passes = run.recorder.passes_recorded;
        printf("orbirx: waiting for a pass on %s (%u pass%s recorded in %s)\n", options.source.text.c_str(), passes,
               passes == 1 ? "" : "es", options.dir.c_str());
    }
    fflush(stdout);
    run.waiting_shown = true;
}

void start_viewer(Run& run)
{
    std::string error;
    if (viewer_start_next(run.viewer, error) != 0) note(run, error + " (the pass is recorded all the same)");
}

void stop_recording(Run& run);

void handle_events(Run& run, int events)
{
    Recorder& recorder = run.recorder;
    if (events & rx_event_ended) {
        note(run, recorder.ended_name + " ended: " + std::to_string(recorder.ended_bytes) + " bytes");
        run.waiting_shown = false;
        if (run.options->once) run.recording_done = true;
    }
    if (events & rx_event_started) {
        viewer_enqueue(run.viewer, recorder.handover_name, recorder.handover_fd);
        recorder.handover_fd = -1;
        if (!run.viewer.view || run.viewer.child > 0) note(run, "recording " + recorder.handover_name);
        run.waiting_shown = false;
        start_viewer(run);
    }
    if (events & rx_event_failed) {
        note(run, recorder.error);
        run.status = rx_dir_failed;
        stop_recording(run);
    }
}

void stop_recording(Run& run)
{
    if (run.recording_done && run.link.fd < 0 && !run.recorder.in_pass) return;
    run.recording_done = true;
    link_close(run.options->source, run.link);
    int events = recorder_end_pass(run.recorder);
    if (events) handle_events(run, events & ~rx_event_failed);
    if (events & rx_event_failed) {
        note(run, run.recorder.error);
        run.status = rx_dir_failed;
    }
}

void schedule_retry(Run& run, int64_t now_ms, const std::string& error)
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

void link_opened(Run& run, int64_t now_ms)
{
    backoff_connected(run.backoff, now_ms);
    if (!run.last_failure.empty() || run.recorder.passes_recorded > 0) note(run, "connected to " + run.options->source.text);
    run.last_failure.clear();
}

void attempt(Run& run, int64_t now_ms)
{
    std::string error;
    int result = link_attempt(run.options->source, run.link, now_ms, error);
    if (result == rx_attempt_open) {
        if (run.link.state == rx_link_open) link_opened(run, now_ms);
        return;
    }
    schedule_retry(run, now_ms, error);
}

// The link was lost, or the source ended. Standard input ends the recording. A server
// that closes the connection in order ends the pass (the soundmodem stopped or restarted);
// orbirx connects again for the next one. A connection that was reset or failed, or a
// serial line that was lost, is a drop: retried, and within the gap the pass goes on in
// the same file.
void link_dropped(Run& run, int64_t now_ms, bool orderly)
{
    const RxSource& source = run.options->source;
    link_close(source, run.link);
    if (source.kind == rx_source_stdin) {
        run.recording_done = true;
        handle_events(run, recorder_end_pass(run.recorder));
        return;
    }
    std::string why;
    if (source.kind == rx_source_tcp && orderly) {
        why = "the server closed the connection";
        if (run.recorder.in_pass) why += " (the pass ends)";
        handle_events(run, recorder_end_pass(run.recorder));
        if (run.recording_done) {
            note(run, why);
            return;
        }
    } else {
        why = source.kind == rx_source_tcp ? "the connection was lost" : "the line was lost";
        if (run.recorder.in_pass) why += " (the pass goes on in the same file if bytes come within the gap)";
    }
    run.last_failure.clear();
    schedule_retry(run, now_ms, why);
}

void take_bytes(Run& run)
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
        handle_events(run, recorder_bytes(run.recorder, buffer, static_cast<size_t>(n), now_ms, time(nullptr)));
        if (run.recording_done || static_cast<size_t>(n) < sizeof buffer) return;
    }
}

void child_ended(Run& run)
{
    std::string how;
    while (viewer_reap(run.viewer, how)) {
        if (!how.empty()) {
            run.held += "orbirx: " + how + "; the recording goes on\n";
        }
        show_held(run);
        run.waiting_shown = false;
        if (stop_requests == 0) start_viewer(run);
    }
}

void on_stop_request(Run& run, int seen)
{
    if (seen == 1) {
        stop_recording(run);
        std::vector<std::string> names;
        viewer_drop_queue(run.viewer, names);
        for (const std::string& name : names) note(run, name + " is recorded but was not shown: run orbiplot on it");
    }
    // A second request does not wait for orbiplot's questions any longer.
    if (seen >= 2 && run.viewer.child > 0) kill(run.viewer.child, SIGTERM);
}

bool dir_writable(int dir_fd)
{
    // An unnamed file shows that a file can be made here and leaves nothing behind.
    int probe = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        close(probe);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    return faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

int prepare(Run& run, sigset_t& loop_mask)
{
    const RxOptions& options = *run.options;
    int dir_fd = open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || !dir_writable(dir_fd)) {
        fprintf(stderr, "orbirx: cannot write pass files into %s: %s\n", options.dir.c_str(), strerror(errno));
        if (dir_fd >= 0) close(dir_fd);
        return rx_dir_failed;
    }
    recorder_reset(run.recorder, dir_fd, static_cast<int64_t>(options.gap_seconds) * 1000);

    viewer_reset(run.viewer);
    if (!find_orbiplot(run.viewer.orbiplot)) {
        fprintf(stderr, "orbirx: orbiplot is neither beside orbirx nor on PATH\n");
        return rx_no_orbiplot;
    }
    run.viewer.view = options.mode == rx_mode_view || (options.mode == rx_mode_auto && isatty(STDOUT_FILENO));
    run.viewer.options = options.orbiplot_args;
    run.viewer.dir_fd = dir_fd;
    // orbiplot never takes its keys from the source; unattended, it takes none at all.
    if (!run.viewer.view) {
        run.viewer.keyboard_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (options.source.kind == rx_source_stdin) {
        run.viewer.keyboard_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (run.viewer.keyboard_fd < 0) run.viewer.keyboard_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    int keyboard = run.viewer.keyboard_fd >= 0 ? run.viewer.keyboard_fd : STDIN_FILENO;
    run.viewer.terminal_saved = run.viewer.view && isatty(keyboard) && tcgetattr(keyboard, &run.viewer.terminal) == 0;

    // The signals are taken only while the loop sleeps in ppoll, so none cuts a write short.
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
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, &loop_mask);
    sigdelset(&loop_mask, SIGINT);
    sigdelset(&loop_mask, SIGTERM);
    sigdelset(&loop_mask, SIGHUP);
    sigdelset(&loop_mask, SIGCHLD);

    // A refused or failed connection at start is tried again like a drop (the server may
    // be starting); a serial device that cannot be opened, an unknown host or a closed
    // standard input is an error.
    link_reset(run.link);
    backoff_reset(run.backoff);
    std::string error;
    int64_t now_ms = monotonic_ms();
    int result = link_attempt(options.source, run.link, now_ms, error);
    if (result == rx_attempt_permanent || (result == rx_attempt_retry && options.source.kind == rx_source_serial)) {
        fprintf(stderr, "orbirx: %s: %s\n", options.source.text.c_str(), error.c_str());
        return rx_source_failed;
    }
    if (result == rx_attempt_retry) schedule_retry(run, now_ms, error);
    if (run.link.state == rx_link_open) backoff_connected(run.backoff, now_ms);
    if (!run.viewer.view) note(run, "recording from " + options.source.text + " into " + options.dir);
    return rx_ok;
}

void loop(Run& run, const sigset_t& loop_mask)
{
    int stops_seen = 0;
    for (;;) {
        int64_t now_ms = monotonic_ms();
        handle_events(run, recorder_tick(run.recorder, now_ms));
        if (child_events) {
            child_events = 0;
            child_ended(run);
        }
        if (stop_requests > stops_seen) {
            stops_seen = stop_requests;
            on_stop_request(run, stops_seen);
        }
        if (run.recording_done) {
            if (run.link.fd >= 0 || run.recorder.in_pass) stop_recording(run);
            if (run.viewer.child <= 0 && run.viewer.queue.empty()) return;
        } else if (run.link.state == rx_link_closed && now_ms >= run.link.retry_at_ms) {
            attempt(run, now_ms);
        }
        show_waiting(run);

        struct pollfd watch = {-1, 0, 0};
        int64_t deadline_ms = recorder_deadline_ms(run.recorder);
        auto sooner = [&](int64_t t) {
            if (deadline_ms < 0 || t < deadline_ms) deadline_ms = t;
        };
        if (!run.recording_done) {
            if (run.link.state == rx_link_open) {
                watch = {run.link.fd, POLLIN, 0};
            } else if (run.link.state == rx_link_connecting) {
                watch = {run.link.fd, POLLOUT, 0};
                sooner(run.link.connect_by_ms);
            } else if (run.link.state == rx_link_closed) {
                sooner(run.link.retry_at_ms);
            }
        }
        struct timespec timeout;
        struct timespec* wait = nullptr;
        if (deadline_ms >= 0) {
            int64_t left_ms = deadline_ms - monotonic_ms();
            if (left_ms < 0) left_ms = 0;
            timeout.tv_sec = static_cast<time_t>(left_ms / 1000);
            timeout.tv_nsec = static_cast<long>(left_ms % 1000) * 1000000 + 999999;  // never wake just before
            wait = &timeout;
        }
        int ready = ppoll(&watch, 1, wait, &loop_mask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            note(run, std::string("poll failed: ") + strerror(errno));
            run.status = rx_failure;
            stop_recording(run);
            continue;
        }
        if (ready == 0 || watch.fd < 0) {
            if (run.link.state == rx_link_connecting && monotonic_ms() >= run.link.connect_by_ms) {
                std::string error;
                link_connect_done(run.link, true, error);
                schedule_retry(run, monotonic_ms(), error);
            }
            continue;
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
}

}  // namespace

int orbirx_run(const RxOptions& options)
{
    static Run run;  // program-wide: the signal handlers and the loop share it
    run = Run{};
    run.options = &options;
    stop_requests = 0;
    child_events = 0;
    link_guard_standard_descriptors();
    sigset_t loop_mask;
    int status = prepare(run, loop_mask);
    if (status != rx_ok) return status;
    loop(run, loop_mask);
    if (run.viewer.keyboard_fd >= 0) close(run.viewer.keyboard_fd);
    show_held(run);
    unsigned passes = run.recorder.passes_recorded;
    if (run.viewer.view) {
        printf("orbirx: %u pass%s recorded in %s\n", passes, passes == 1 ? "" : "es", options.dir.c_str());
        fflush(stdout);
    }
    return run.status;
}
