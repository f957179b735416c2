// Host attachment: where keys come from, the views of the screen (host_views.h: the
// terminal mirror, the snapshot), standard output, and putting the terminal back. A
// terminal on standard input is read raw (no echo, no line editing, Ctrl-C as a byte) and
// decoded by decode_key (Ctrl-C there is the break key; SIGINT is the break key's own,
// break_key.cpp); any other standard input gives its bytes as keys, LF as Enter. Every
// wait sleeps in one poll() on what its source needs and on the descriptors the views ask
// for, no longer than the views' next due frame. Every way out restores the terminal: the
// exit hooks (normal end, option error, out of memory), SIGTERM and SIGHUP, and the crash
// signals, which then take their default action.
#include "host/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "format/recording_handover.h"
#include "format/screen_handover.h"
#include "host/key_decode.h"
#include "host/recording.h"
#include "host/views/host_io.h"
#include "host/views/host_views.h"
#include "host/views/screen_feed.h"
#include "host/views/snapshot_png.h"
#include "host/views/terminal/terminal_mirror.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"

namespace {

// How long ESC stays alone before it is the Escape key rather than the start of a
// sequence whose bytes are still on their way (over SSH they can come in pieces).
constexpr long long escape_wait_ms = 80;

// A check that does not wait reads the clock only every 32 calls: the scan checks before
// every frame, and even reading the clock each time costs it a tenth of its time.
constexpr int checks_per_clock_read = 32;

struct HostTerminal {
    bool attached;             // host_attach ran and host_detach has not
    bool input_is_terminal;    // standard input is a terminal read raw
    bool saved_valid;          // `saved` holds the terminal's own settings
    struct termios saved;      // the settings to put back
    uint8_t pending[64];       // terminal bytes read but not yet decoded (a cut sequence)
    size_t pending_count;
    long long pending_since_ms;  // when the cut sequence in `pending` was first seen; 0 none
    bool input_ended;          // standard input has ended (the terminal hung up, the pipe or file ended)
    long long last_check_ms;   // when a check that does not wait last asked the terminal
    int checks_since_clock;    // checks that did not wait since the clock was last read
};

HostTerminal host = {};

void restore_terminal_settings()
{
    if (host.saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &host.saved);
}

// Standard input that is not a terminal: every byte is a key, LF taken as Enter. Moves
// what it has ready (poll said so) into the queue: 1 keys queued, 0 none yet, -1 it has
// ended (it is then marked so).
int read_stdin_keys()
{
    uint8_t buffer[256];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    if (n <= 0) {
        host.input_ended = true;
        return -1;
    }
    for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == '\n') buffer[i] = 13;
    keyboard_push(buffer, size_t(n));
    return 1;
}

int stdin_source(bool wait)
{
    if (!wait) host_views_draw(ViewDraw::poll);
    for (;;) {
        if (host.input_ended) return 0;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int r = host_views_poll(&p, 1, wait ? -1 : 0);
        // A signal ends the wait, so that the key wait can deliver a break at once.
        if (r < 0 && errno == EINTR) {
            if (wait) host_views_draw(ViewDraw::poll);
            return 1;
        }
        if (r < 0 || (p.revents & POLLNVAL)) return 0;
        if (r == 0 || !p.revents) {
            if (!wait) return 1;
            continue;  // a view's frame fell due
        }
        const int got = read_stdin_keys();
        if (got != 0) return got > 0;
    }
}

// Decodes the bytes read so far into the key queue. A cut sequence stays behind unless
// `final` says no more of it will come. True when a code was queued or the break key
// was pressed (either ends a wait).
bool decode_pending(bool final)
{
    bool woke = false;
    size_t at = 0;
    while (at < host.pending_count) {
        KeyDecode k = decode_key(host.pending + at, host.pending_count - at, !final);
        if (k.used == 0) break;
        at += k.used;
        if (k.break_key) {
            dos_raise_break();
            woke = true;
        }
        if (k.code_count > 0) {
            keyboard_push(k.codes, size_t(k.code_count));
            woke = true;
        }
    }
    memmove(host.pending, host.pending + at, host.pending_count - at);
    host.pending_count -= at;
    if (host.pending_count == 0) host.pending_since_ms = 0;
    else if (host.pending_since_ms == 0) host.pending_since_ms = monotonic_ms();
    return woke;
}

// Appends the bytes the terminal has ready (poll said so) to `pending`. 1 bytes read, 0
// none, -1 the terminal hung up.
int take_terminal_bytes()
{
    size_t room = sizeof host.pending - host.pending_count;
    if (room == 0) return 1;
    ssize_t n = read(STDIN_FILENO, host.pending + host.pending_count, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    if (n <= 0) return -1;
    host.pending_count += size_t(n);
    return 1;
}

// Waits up to `timeout_ms` (-1: no limit) for terminal bytes and appends them to
// `pending`. 1 bytes read, 0 none, -1 the terminal hung up.
int read_terminal(int timeout_ms)
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = host_views_poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) return 0;
    if (r < 0 || (p.revents & POLLNVAL)) return -1;
    if (r == 0 || !p.revents) return 0;
    return take_terminal_bytes();
}

// A terminal on standard input, read raw.
int terminal_source(bool wait)
{
    if (!wait) host_views_draw(ViewDraw::poll);
    for (;;) {
        if (host.input_ended) {
            decode_pending(true);
            return 0;
        }
        // A check that does not wait asks the terminal at most once a millisecond: the scan
        // checks before every frame, and a poll(2) each time would cost it a third of its
        // time in the live view, while no typist notices a millisecond.
        if (!wait && host.pending_count == 0) {
            if (++host.checks_since_clock < checks_per_clock_read) return 1;
            host.checks_since_clock = 0;
            long long now = monotonic_ms();
            if (now == host.last_check_ms) return 1;
            host.last_check_ms = now;
        }
        if (read_terminal(0) < 0) host.input_ended = true;
        bool woke = decode_pending(false);
        if (host.pending_count > 0 && monotonic_ms() - host.pending_since_ms >= escape_wait_ms) woke = decode_pending(true) || woke;
        if (woke || !wait) return 1;
        int timeout = -1;
        if (host.pending_count > 0) timeout = int(escape_wait_ms - (monotonic_ms() - host.pending_since_ms));
        if (timeout < 0 && host.pending_count > 0) timeout = 0;
        if (read_terminal(timeout) < 0) host.input_ended = true;
        host_views_draw(ViewDraw::poll);  // a window change interrupts the wait: redraw for the new size
    }
}

// Moves what the terminal has ready into the queue, as terminal_source does; a lone ESC
// becomes the Escape key once its short wait is over; a hang-up marks the input ended.
void take_terminal_input(short revents)
{
    if (revents & POLLNVAL) host.input_ended = true;
    else if ((revents & (POLLIN | POLLHUP | POLLERR)) && take_terminal_bytes() < 0) host.input_ended = true;
    if (host.input_ended) {
        decode_pending(true);
        return;
    }
    decode_pending(false);
    if (host.pending_count > 0 && monotonic_ms() - host.pending_since_ms >= escape_wait_ms) decode_pending(true);
}

// The wait of the recorder's growing capture (host_attach_recording) on its pipe `fd`,
// with the keys and the views alive: it sleeps in poll() on `fd` and standard input, no
// longer than the views' next due frame or the end of a cut escape sequence, else without
// a limit. It returns when a code was queued or the break key pressed, when `fd` is ready,
// or on a signal (SIGINT, a window change), so that the file service delivers a break and
// the mirror follows the window. Once standard input has ended only `fd` is waited on.
void wait_for_recorder(int fd)
{
    const bool terminal = host.input_is_terminal;
    for (;;) {
        const bool with_input = !host.input_ended;
        int timeout = -1;
        if (with_input && terminal && host.pending_count > 0) {
            long long left = escape_wait_ms - (monotonic_ms() - host.pending_since_ms);
            timeout = left < 0 ? 0 : int(left);
        }
        struct pollfd p[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (host_views_poll(p, with_input ? 2 : 1, timeout) < 0) return;
        if (with_input) {
            if (terminal) take_terminal_input(p[1].revents);
            else if (p[1].revents) read_stdin_keys();
            if (keyboard_queued() || dos_break_pending) return;
        }
        if (p[0].revents) return;
    }
}

void set_raw_input()
{
    if (tcgetattr(STDIN_FILENO, &host.saved) != 0) return;
    host.saved_valid = true;
    struct termios raw = host.saved;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// SIGTERM, SIGHUP and the crash signals: the terminal back as it was, then the signal's
// own action (the disposition was reset on entry), so the exit status tells what happened.
void on_fatal_signal(int signal_number)
{
    int saved_errno = errno;
    host_views_emergency_close();
    restore_terminal_settings();
    errno = saved_errno;
    raise(signal_number);
}

void install_signal_handlers()
{
    struct sigaction fatal = {};
    fatal.sa_handler = on_fatal_signal;
    fatal.sa_flags = int(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&fatal.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) sigaction(s, &fatal, nullptr);
}

void detach_at_exit()
{
    host_detach();
}

// The views the run asks for: the mirror (standard output a terminal, not turned off),
// snapshots (ORBIPLOT_PNG) and a recorder's screen feed (ORBIPLOT_SCREEN). True when the
// mirror may open.
bool add_views()
{
    const char* snapshots = getenv(snapshot_variable);
    const char* feed = dos_getenv(screen_variable);
    bool mirrored = mirror_prepare() != 0;
    if (mirrored) host_add_view(terminal_view());
    if (snapshots && *snapshots) host_add_view(snapshot_view());
    HostView view;
    if (feed && *feed && screen_feed_view(feed, view)) host_add_view(view);
    return mirrored;
}

// Standard output goes to the views first: the mirror, while open, shows it on the emulated
// screen; what none takes is written to the host's standard output.
bool route_standard_output(const void* data, size_t count)
{
    return host_views_standard_output(data, count);
}

}  // namespace

void host_attach()
{
    host = HostTerminal{};
    host.attached = true;
    host_clear_views();
    bool mirrored = add_views();
    // Standard error on the terminal the mirror draws on waits until it is put back.
    dos_hold_stderr(mirrored && isatty(STDERR_FILENO));
    host.input_is_terminal = isatty(STDIN_FILENO);
    if (host.input_is_terminal) set_raw_input();
    // Signals are taken over only with a terminal to put back: headless runs keep the
    // default actions, and the sanitizers keep their own crash reports.
    if (mirrored || host.input_is_terminal) install_signal_handlers();
    keyboard_attach_source(host.input_is_terminal ? terminal_source : stdin_source);
    // A recorder that starts the tool on the capture it is writing hands over its pipe.
    host_attach_recording(dos_getenv(recording_variable), wait_for_recorder);
    keyboard_set_before_wait([] { host_views_draw(ViewDraw::now); });
    // The views' redraw while input has ended is only needed where a view draws as it goes.
    if (host_views_draw_wanted()) keyboard_set_idle_poll([] { host_views_draw(ViewDraw::poll); });
    dos_route_stdout(route_standard_output);
    // A reader of standard output that goes away must not end the run and lose its
    // files: the write then fails with EPIPE and the text is dropped.
    signal(SIGPIPE, SIG_IGN);
    dos_add_exit_hook(host_detach);
    atexit(detach_at_exit);
}

void host_detach()
{
    if (!host.attached) return;
    host.attached = false;
    dos_route_stdout(nullptr);
    host_views_close();
    restore_terminal_settings();
    dos_hold_stderr(0);
    host.saved_valid = false;
}

void host_file_cycle_done(const char* capture_name)
{
    host_views_draw(ViewDraw::now);
    host_views_file_done(capture_name);
}
