// The host's list of views, and each of the host's calls made on every view in turn.
#include "host/views/host_views.h"

#include <poll.h>

namespace {

// Keeps a fixed table of hook records, filled by host_add_view, and passes each host call on to
// the filled slots, skipping null hooks. Drawing, file ends and output go in the order of adding;
// closing goes in reverse. host_views_poll ties drawing to sleeping: it has the views draw first,
// then cuts its timeout to the earliest frame still due.
constexpr int view_limit = 8;

struct Views {
    HostView list[view_limit];
    int count;
};

Views views = {};

}  // namespace

int host_add_view(const HostView& view)
{
    if (views.count == view_limit) return 0;
    views.list[views.count++] = view;
    return 1;
}

void host_clear_views()
{
    views = Views{};
}

int host_views_draw(ViewDraw when)
{
    int step = -1;
    for (int i = 0; i < views.count; ++i) {
        if (!views.list[i].draw) continue;
        const int own = views.list[i].draw(when);
        // The smallest answer that is not negative wins: 40, -1 and 15 give 15.
        if (own >= 0 && (step < 0 || own < step)) step = own;
    }
    return step;
}

void host_views_file_done(const char* capture_name)
{
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].file_done) views.list[i].file_done(capture_name);
}

bool host_views_standard_output(const void* data, size_t count)
{
    // Every view sees it (one that does not show it may keep what it must write again).
    bool on_screen = false;
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].standard_output && views.list[i].standard_output(data, count)) on_screen = true;
    return on_screen;
}

bool host_views_draw_wanted()
{
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].draw) return true;
    return false;
}

int host_views_poll(struct pollfd* fds, int count, int timeout_ms)
{
    if (timeout_ms != 0) {
        const int step = host_views_draw(ViewDraw::wait);
        // A limit of 100 with a step of 30 sleeps 30; an unlimited wait (-1) takes whatever step
        // there is.
        if (step >= 0 && (timeout_ms < 0 || step < timeout_ms)) timeout_ms = step;
    }
    const int r = poll(fds, nfds_t(count), timeout_ms);
    // A failed poll() need not have written revents, so they are zeroed lest the caller act on old
    // flags.
    if (r <= 0)
        for (int i = 0; i < count; ++i) fds[i].revents = 0;
    return r;
}

void host_views_close()
{
    for (int i = views.count - 1; i >= 0; --i)
        if (views.list[i].close) views.list[i].close();
}

void host_views_emergency_close()
{
    for (int i = views.count - 1; i >= 0; --i)
        if (views.list[i].emergency_close) views.list[i].emergency_close();
}
