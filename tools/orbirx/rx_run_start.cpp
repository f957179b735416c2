// The start of a run (rx_run_start.h).
#include "rx_run_start.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "rx_dir.h"
#include "rx_run_source.h"
#include "net/net_recorder_hooks.h"

namespace {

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
int open_dir(RxRun& run, const std::string& dir, bool& made)
{
    int dir_fd = open_or_make_dir(dir, made);
    if (dir_fd >= 0 && made) note(run, "DIR " + dir + " did not exist: made it");
    return dir_fd;
}

// View or batch, decided before anything is printed. Started in the background of an
// interactive shell, the terminal belongs to the foreground job: neither orbirx nor
// orbiplot may draw on it or set it, or SIGTTOU stops them. Unattended, a terminal is
// never waited for: lines still go out with TOSTOP set (the first of them included), and
// orbiplot, which inherits this, is not stopped either.
void choose_mode(RxRun& run)
{
    const RxOptions& options = *run.options;
    bool terminal = isatty(STDOUT_FILENO);
    pid_t foreground = terminal ? tcgetpgrp(STDOUT_FILENO) : -1;
    run.viewer.hands_off = foreground > 0 && foreground != getpgrp();
    run.viewer.view = !run.viewer.hands_off && (options.mode == rx_mode_view || (options.mode == rx_mode_auto && terminal));
    if (!run.viewer.view) {
        signal(SIGTTOU, SIG_IGN);
        signal(SIGTTIN, SIG_IGN);
    }
    if (run.viewer.hands_off)
        note(run, std::string("started in the background of a terminal: ") +
                      (options.mode == rx_mode_view ? "--view needs the foreground, so " : "") +
                      "recording as with --batch, and orbiplot draws nothing on the terminal");
}

}  // namespace

int start_run(RxRun& run)
{
    const RxOptions& options = *run.options;
    viewer_reset(run.viewer);
    choose_mode(run);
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

    if (!find_orbiplot(run.viewer.orbiplot)) {
        fprintf(stderr, "orbirx: orbiplot is neither beside orbirx nor on PATH\n");
        return rx_no_orbiplot;
    }
    run.viewer.options = options.orbiplot_args;
    run.viewer.dir_fd = dir_fd;
    // Unattended, standard output holds the summaries alone: what orbiplot prints there
    // (its banner) goes to standard error, beside orbirx's own lines.
    if (!run.viewer.view) run.viewer.output_fd = STDERR_FILENO;
    // orbiplot never takes its keys from the source; unattended, it takes none at all.
    if (!run.viewer.view) {
        run.viewer.keyboard_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (options.source.kind == rx_source_stdin) {
        run.viewer.keyboard_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (run.viewer.keyboard_fd < 0) run.viewer.keyboard_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    int keyboard = run.viewer.keyboard_fd >= 0 ? run.viewer.keyboard_fd : STDIN_FILENO;
    run.viewer.terminal_saved = run.viewer.view && isatty(keyboard) && tcgetattr(keyboard, &run.viewer.terminal) == 0;
    return rx_ok;
}

int start_source(RxRun& run)
{
    const RxOptions& options = *run.options;
    // The poster's thread, like the server's, starts with the loop's signals blocked, so
    // every signal comes to the loop.
    if (options.submit) {
        std::string submit_error;
        if (!run.submitter->start(telemetry_url(options.submit_url), options.station, run.recorder.dir_fd, true, submit_error)) {
            fprintf(stderr, "orbirx: %s\n", submit_error.c_str());
            return rx_dir_failed;
        }
    }
    if (options.http) {
        std::string http_error;
        if (feed_start(run.feed, options.http_address, options.http_port, run.recorder.dir_path, http_error) != 0) {
            fprintf(stderr, "orbirx: %s\n", http_error.c_str());
            return rx_failure;
        }
        run.viewer.screen = true;
        run.recorder.count_chunks = true;
        feed_pass(run.feed, run.recorder);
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
