// The views the host keeps of the emulated screen: the terminal mirror, the end-of-file
// snapshot, and whatever else shows the screen (a browser view would be one more). Each
// reads the screen at its own pace through the model's read side (pc/video/video.h: the
// cells, video_finished_pixels(), the change count and each text row's stamp, and
// hercules_view()) and remembers what it drew last, so no view hides a change from another.
//
// A view is a set of functions and the `user` pointer they are called with; any may be
// null where the view has nothing to do then. The host calls them from its key sources and
// waits, before key waits, at the end of each capture file, and when it detaches.
#pragma once
#include <cstddef>

struct pollfd;

struct HostView {
    void* user;
    // The cheap check at every key poll: draws when the screen changed and a frame is due.
    void (*tick)(void* user);
    // For a wait that sleeps: draws what is due, and gives the milliseconds until an undrawn
    // change falls due, the longest the wait may sleep; -1 when nothing waits to be drawn.
    int (*wait_step)(void* user);
    // Draws what changed now, whatever the pace (before a key wait, at the end of a file).
    void (*redraw_now)(void* user);
    // The end of a capture file's cycle, after redraw_now: the screen as it stands is the
    // file's last.
    void (*file_done)(void* user, const char* capture_name);
    // Standard output written by the program: true when the view took it (it shows it as
    // the screen's console), false when it is written to the host's standard output.
    bool (*standard_output)(void* user, const void* data, size_t count);
    // The descriptors the view's waits must wake for (a listening socket, its clients):
    // fills at most `room` entries (fd and events) and gives how many.
    int (*descriptors)(void* user, struct pollfd* fds, int room);
    // After a poll, the entries `descriptors` gave, with what became ready.
    void (*ready)(void* user, const struct pollfd* fds, int count);
    // Gives back what it holds of the host (the terminal's screen); after it the view does
    // nothing more.
    void (*close)(void* user);
    // For fatal signals: as close, with async-signal-safe calls only.
    void (*emergency_close)(void* user);
};

// Adds a view; 1 added, 0 when the host keeps as many as it can already.
int host_add_view(const HostView& view);
// No views (start of a run, tests).
void host_clear_views();

// --- What the host's sources and waits call ---
void host_views_tick();
// The smallest wait step of the views (-1: none waits).
int host_views_wait_step();
void host_views_redraw_now();
void host_views_file_done(const char* capture_name);
bool host_views_standard_output(const void* data, size_t count);
// True when some view ticks: the idle poll is only needed then.
bool host_views_tick_wanted();
// The views' descriptors into fds (at most room); how many.
int host_views_descriptors(struct pollfd* fds, int room);
void host_views_ready(const struct pollfd* fds, int count);
// Sleeps in poll() on the caller's descriptors `own` (their revents are set) and on those
// the views ask for, at most timeout_ms (-1: no limit) and, unless it must not sleep at
// all (0), no longer than the views' next due frame (their wait steps draw what is due).
// The views get what became ready. Returns as poll() does (errno EINTR on a signal).
int host_views_poll(struct pollfd* own, int own_count, int timeout_ms);
// Closes every view, the last added first.
void host_views_close();
void host_views_emergency_close();
