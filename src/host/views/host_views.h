// The views the host keeps of the emulated screen: the terminal mirror, the end-of-file
// snapshot, the screen feed, and whatever else shows the screen. Each reads the screen at
// its own pace through the model's read side (pc/video/video.h: the cells,
// video_finished_pixels(), the change count and each text row's stamp; the Hercules card's
// shown page) and remembers what it drew last, so no view hides a change from another.
// A view only reads the machine: it keeps its own state in its unit, behind its hooks.
//
// A view is the set of hooks it uses; the others stay null. The host calls them from its
// key sources and waits, before key waits, at the end of each capture file, and when it
// detaches.
#pragma once
#include <cstddef>

// Why a view is asked to draw.
enum class ViewDraw {
    poll,  // the cheap check at every key poll: draws when the screen changed and a frame is due
    wait,  // a wait that sleeps: draws what is due
    now,   // whatever the pace (before a key wait, at the end of a file)
};

struct HostView {
    // Draws what `when` asks for; gives the milliseconds until an undrawn change falls due
    // (the longest a wait may sleep; only `wait` asks), else -1.
    int (*draw)(ViewDraw when);
    // The end of a capture file's cycle, after draw(now): the screen as it stands is the
    // file's last.
    void (*file_done)(const char* capture_name);
    // Standard output written by the program, seen before it is written: true when the
    // view shows the emulated screen where it would go (the terminal), so that it belongs
    // on the emulated screen now; false when it goes to the host's standard output.
    bool (*standard_output)(const void* data, size_t count);
    // Gives back what it holds of the host (the terminal's screen); after it the view does
    // nothing more.
    void (*close)();
    // For fatal signals: as close, with async-signal-safe calls only.
    void (*emergency_close)();
};

// Adds a view; 1 added, 0 when the host keeps as many as it can already.
int host_add_view(const HostView& view);
// No views (start of a run, tests).
void host_clear_views();

// --- What the host's sources and waits call ---
// Every view's draw; the smallest wait they give (-1: none waits).
int host_views_draw(ViewDraw when);
void host_views_file_done(const char* capture_name);
// Offered to every view in turn; true when one shows the emulated screen there.
bool host_views_standard_output(const void* data, size_t count);
// True when some view draws as the screen changes: the idle poll is only needed then.
bool host_views_draw_wanted();
// Sleeps in poll() on the caller's descriptors `fds` (their revents are set), at most
// timeout_ms (-1: no limit) and, unless it must not sleep at all (0), no longer than the
// views' next due frame (their draw(wait) draws what is due). Returns as poll() does
// (errno EINTR on a signal).
int host_views_poll(struct pollfd* fds, int count, int timeout_ms);
// Closes every view, the last added first.
void host_views_close();
void host_views_emergency_close();
