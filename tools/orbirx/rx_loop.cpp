#include "rx_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/net_recorder_hooks.h"
#include "rx_backoff.h"
#include "rx_http.h"
#include "rx_dir.h"
#include "rx_recorder.h"
#include "rx_summary.h"
#include "rx_screen.h"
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
    bool stopping = false;       // a stop request came or DIR is lost: no run starts any more
    bool dir_lost = false;       // DIR cannot be made again: the recording stops
    bool waiting_shown = false;  // the waiting line stands for the present wait
    int stops_seen = 0;          // stop requests acted on
    int status = rx_ok;
    // The web pages (--http): the pass's figures as they stand, and orbiplot's pictures.
    RxLiveFigures live;
    bool after_fend = true;      // the newest byte of the pass was a FEND: the next begins a frame
    RxScreenFrames screen_frames;
    std::unique_ptr<Submitter> submitter = std::make_unique<Submitter>();  // --submit: frames to the telemetry server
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
    if (const RxPass* pass = recorder_receiving(run.recorder)) {
        printf("orbirx: still recording %s from %s (not shown)\n", pass_label(*pass).c_str(),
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
    Viewer& viewer = run.viewer;
    if (run.stopping || viewer.child > 0 || viewer.queue.empty()) return;
    const RxQueued& next = viewer.queue.front();
    // A second run reads the finished file.
    if (next.again && recorder_writing(run.recorder, next.name)) return;
    if (next.again) note(run, "orbiplot /b runs on " + next.name + " again, its first run having been killed");
    // DIR may have been made again since the run before.
    viewer.dir_fd = run.recorder.dir_fd;
    std::string error;
    if (viewer_start_next(viewer, error) != 0) note(run, error + " (the pass is recorded all the same)");
}

void publish_live(Run& run);

// Notes, moved files, new files, the end of a pass, a lost DIR: what the recorder said.
void take_events(Run& run, int events)
{
    Recorder& recorder = run.recorder;
    for (const std::string& line : recorder.notes) note(run, line);
    recorder.notes.clear();
    for (const std::string& name : recorder.moved) {
        viewer_forget(run.viewer, name);
        if (run.viewer.child > 0 && run.viewer.child_name == name && !run.viewer.child_ended_by_us) {
            note(run, "orbiplot's run on " + name + " is ended: its file is gone, and a new run shows the pass from the new one");
            viewer_end_run(run.viewer);
        }
    }
    recorder.moved.clear();
    for (const RxHandover& handover : recorder.handovers) {
        if (run.stopping) {
            close(handover.read_fd);
            note(run, handover.name + " is recorded but was not shown: run orbiplot on it");
            continue;
        }
        viewer_enqueue(run.viewer, handover.name, handover.read_fd);
        if (!handover.moved && (!run.viewer.view || run.viewer.child > 0)) note(run, "recording " + handover.name);
        run.waiting_shown = false;
    }
    recorder.handovers.clear();
    if (events & rx_event_ended) {
        publish_live(run);
        run.waiting_shown = false;
        if (run.options->once) run.recording_done = true;
    }
    if ((events & rx_event_failed) && !run.dir_lost) {
        note(run, recorder.error);
        run.status = rx_dir_failed;
        run.dir_lost = true;
    }
    start_viewer(run);
}

// No more bytes from the source. Stopping (a signal, DIR lost) also closes every pass
// now, after one last try of what it holds; otherwise held bytes still go out.
void stop_recording(Run& run, bool now)
{
    run.recording_done = true;
    link_close(run.options->source, run.link);
    int64_t now_ms = monotonic_ms();
    time_t utc = time(nullptr);
    take_events(run, now ? recorder_finish(run.recorder, now_ms, utc) : recorder_end_pass(run.recorder, now_ms, utc));
}

void begin_stop(Run& run)
{
    run.stopping = true;
    stop_recording(run, true);
    std::vector<std::string> names;
    viewer_drop_queue(run.viewer, names);
    for (const std::string& name : names) note(run, name + " is recorded but was not shown: run orbiplot on it");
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

// What the live page shows: the pass taking bytes, else the last one and when it ended.
void publish_live(Run& run)
{
    if (!run.options->http) return;
    RxLiveFigures& live = run.live;
    if (const RxPass* pass = recorder_receiving(run.recorder)) {
        if (!live.recording || live.pass != pass->name) {
            live = RxLiveFigures{};
            run.after_fend = true;
        }
        live.recording = true;
        live.pass = pass->name;
        live.bytes = pass->received;
    } else if (live.recording) {
        live.recording = false;
        live.ended_utc = time(nullptr);
    }
    station_figures(*run.options, *run.submitter, live);
    http_publish_figures(live);
}

// KISS frames end at a FEND that follows a byte of the frame.
void count_frames(Run& run, int events, const uint8_t* data, size_t count)
{
    if (events & rx_event_started) {
        run.live = RxLiveFigures{};
        run.after_fend = true;
    }
    bool counted = false;
    for (size_t i = 0; i < count; ++i) {
        bool fend = data[i] == rx_fend;
        if (fend && !run.after_fend) {
            ++run.live.frames;
            counted = true;
        }
        run.after_fend = fend;
    }
    if (counted) run.live.last_frame_utc = time(nullptr);
    publish_live(run);
}

// orbiplot's pictures of its screen, the newest kept for the live page. A pipe that ends
// or sends what no picture is, is closed; the pass goes on regardless.
void take_pictures(Run& run)
{
    static uint8_t buffer[65536];
    std::string newest;
    for (int i = 0; i < 32; ++i) {
        ssize_t n = read(run.viewer.screen_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0 || screen_frames_take(run.screen_frames, buffer, static_cast<size_t>(n), newest) < 0) {
            close(run.viewer.screen_fd);
            run.viewer.screen_fd = -1;
            run.screen_frames = RxScreenFrames{};
            break;
        }
    }
    if (!newest.empty()) http_publish_picture(std::move(newest));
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
        struct timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        run.recorder.utc_ms = static_cast<int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
        int events = recorder_bytes(run.recorder, buffer, static_cast<size_t>(n), now_ms, wall.tv_sec);
        if (run.submitter->started())
            run.submitter->take_kiss(buffer, static_cast<size_t>(n), static_cast<int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000);
        take_events(run, events);
        if (run.options->http) count_frames(run, events, buffer, static_cast<size_t>(n));
        if (run.recording_done || static_cast<size_t>(n) < sizeof buffer) return;
    }
}

// What the operator hears of a run's end; a run killed by someone else is followed by a
// second run in batch once its pass is recorded (once only: a run that crashes on this
// capture would crash again).
std::string run_ended(Run& run, const RxRunEnd& end)
{
    const std::string& name = end.name;
    std::string run_of = std::string("orbiplot") + (end.again ? " /b" : "") + " on " + name;
    if (!end.signaled) {
        if (end.status == 0) return "";
        if (end.status == rx_orbiplot_incomplete)
            return "orbiplot could not write or read every result of " + name +
                   " (status 3, its reason above): the pass's results are incomplete";
        return run_of + " ended with status " + std::to_string(end.status);
    }
    std::string text = run_of + " ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
    if (end.by_us) return text + ", sent by orbirx";
    text += ", not sent by orbirx";
    if (run.stopping) return text + "; run orbiplot /b on " + name + " for its results";
    if (end.again) return text + "; it is not run a third time: run orbiplot /b on " + name + " for its results";
    viewer_enqueue_again(run.viewer, name);
    if (!recorder_writing(run.recorder, name)) return text + "; orbiplot /b runs on " + name + " again";
    return text + (run.recording_done ? "; " : "; the recording goes on, and ") + "orbiplot /b runs on " + name +
           " again once it is recorded";
}

// In batch, what each pass gave goes to standard output once orbiplot is done with it,
// in the summary line orbirx import prints (or its JSON), so a station's journal says it.
void tell_summary(Run& run, const RxRunEnd& end)
{
    if (run.viewer.view || end.signaled) return;
    PassSummary summary;
    if (!summarize_capture_file(run.recorder.dir_fd, end.name, summary)) return;
    summary.plotted = true;
    station_summary(*run.options, summary);
    std::string line = run.options->json ? format_pass_summary_json(summary) : format_pass_summary(summary);
    submit_summary(*run.submitter, run.options->json, line);
    printf("%s\n", line.c_str());
    fflush(stdout);
}

void child_ended(Run& run)
{
    RxRunEnd end;
    while (viewer_reap(run.viewer, end)) {
        show_held(run);
        std::string text = run_ended(run, end);
        if (!text.empty()) note(run, text);
        tell_summary(run, end);
        if (run.options->http) http_publish_results();
        run.waiting_shown = false;
        start_viewer(run);
    }
}

// Every request counts, however many came in one wait: the first ends the recording,
// a second does not wait for orbiplot's questions any longer.
void on_stop_requests(Run& run, int seen)
{
    int before = run.stops_seen;
    run.stops_seen = seen;
    if (before < 1) begin_stop(run);
    if (seen >= 2 && run.viewer.child > 0 && !run.viewer.child_ended_by_us) viewer_end_run(run.viewer);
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

// DIR opened, made first when it does not exist (rx_dir.h), and said so.
int open_dir(Run& run, const std::string& dir, bool& made)
{
    int dir_fd = open_or_make_dir(dir, made);
    if (dir_fd >= 0 && made) note(run, "DIR " + dir + " did not exist: made it");
    return dir_fd;
}

int prepare(Run& run, sigset_t& loop_mask)
{
    const RxOptions& options = *run.options;
    bool made = false;
    int dir_fd = open_dir(run, options.dir, made);
    if (dir_fd < 0 && made) {
        fprintf(stderr, "orbirx: cannot make DIR %s: %s\n", options.dir.c_str(), strerror(errno));
        return rx_dir_failed;
    }
    if (dir_fd < 0 || !dir_writable(dir_fd)) {
        fprintf(stderr, "orbirx: cannot write pass files into %s: %s\n", options.dir.c_str(), strerror(errno));
        if (dir_fd >= 0) close(dir_fd);
        return rx_dir_failed;
    }
    // DIR is looked at, and made again, by the path it has now: a relative one would
    // follow the working directory away.
    char* absolute = realpath(options.dir.c_str(), nullptr);
    recorder_reset(run.recorder, dir_fd, absolute ? absolute : options.dir, static_cast<int64_t>(options.gap_seconds) * 1000);
    run.recorder.timestamps = options.timestamps;
    free(absolute);

    viewer_reset(run.viewer);
    if (!find_orbiplot(run.viewer.orbiplot)) {
        fprintf(stderr, "orbirx: orbiplot is neither beside orbirx nor on PATH\n");
        return rx_no_orbiplot;
    }
    // Started in the background of an interactive shell, the terminal belongs to the
    // foreground job: neither orbirx nor orbiplot may draw on it or set it, or SIGTTOU stops them.
    bool terminal = isatty(STDOUT_FILENO);
    pid_t foreground = terminal ? tcgetpgrp(STDOUT_FILENO) : -1;
    run.viewer.hands_off = foreground > 0 && foreground != getpgrp();
    run.viewer.view = !run.viewer.hands_off && (options.mode == rx_mode_view || (options.mode == rx_mode_auto && terminal));
    // Unattended, a terminal is never waited for: messages still go out with TOSTOP set,
    // and orbiplot, which inherits this, is not stopped either.
    if (!run.viewer.view) {
        signal(SIGTTOU, SIG_IGN);
        signal(SIGTTIN, SIG_IGN);
    }
    if (run.viewer.hands_off)
        note(run, std::string("started in the background of a terminal: ") +
                      (options.mode == rx_mode_view ? "--view needs the foreground, so " : "") +
                      "recording as with --batch, and orbiplot draws nothing on the terminal");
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

    // The poster's thread, like the server's, starts with the loop's signals blocked.
    if (options.submit) {
        std::string submit_error;
        if (!run.submitter->start(telemetry_url(options.submit_url), options.station, run.recorder.dir_fd, true, submit_error)) {
            fprintf(stderr, "orbirx: %s\n", submit_error.c_str());
            return rx_dir_failed;
        }
    }
    // The server's threads start with the loop's signals blocked, so every signal comes to
    // the loop's ppoll.
    if (options.http) {
        std::string http_error;
        if (http_start(options.http_address, options.http_port, run.recorder.dir_path, http_error) != 0) {
            fprintf(stderr, "orbirx: %s\n", http_error.c_str());
            return rx_failure;
        }
        run.viewer.screen = true;
        publish_live(run);
    }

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
    for (;;) {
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
            if (run.viewer.child <= 0 && run.viewer.queue.empty() && run.recorder.passes.empty()) return;
        } else if (run.link.state == rx_link_closed && now_ms >= run.link.retry_at_ms) {
            attempt(run, now_ms);
        }
        show_waiting(run);
        if (run.submitter->started()) {
            for (const std::string& line : submit_notes(*run.submitter)) note(run, line);
            if (run.options->http) publish_live(run);
        }

        // orbiplot's pictures are taken only while someone watches the live page: left in
        // the pipe, the last one keeps orbiplot from making more.
        bool watched = run.options->http && http_watched();
        int pictures_fd = run.viewer.screen_fd >= 0 && watched ? run.viewer.screen_fd : -1;
        struct pollfd watches[3] = {{-1, 0, 0}, {pictures_fd, POLLIN, 0}, {http_watch_fd(), POLLIN, 0}};
        struct pollfd& watch = watches[0];
        int64_t deadline_ms = recorder_deadline_ms(run.recorder);
        auto sooner = [&](int64_t t) {
            if (deadline_ms < 0 || t < deadline_ms) deadline_ms = t;
        };
        if (run.submitter->started()) sooner(now_ms + 1000);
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
        int ready = ppoll(watches, 3, wait, &loop_mask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            note(run, std::string("poll failed: ") + strerror(errno));
            run.status = rx_failure;
            if (!run.stopping) begin_stop(run);
            continue;
        }
        if (ready > 0 && watches[1].fd >= 0 && watches[1].revents) take_pictures(run);
        if (ready == 0 || watch.fd < 0 || watch.revents == 0) {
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
    if (status != rx_ok) {
        http_stop();
        run.submitter->stop();
        return status;
    }
    loop(run, loop_mask);
    http_stop();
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
