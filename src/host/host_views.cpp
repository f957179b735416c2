// The host's list of views, and each of the host's calls made on every view in turn.
#include "host/host_views.h"

#include <cerrno>
#include <poll.h>

namespace {

constexpr int view_limit = 8;

// The counts belong to the same index as the list and stay valid only until a view is added, the
// list is cleared or descriptors are collected again.
struct Views {
    HostView list[view_limit];
    int count;
    int descriptors_of[view_limit];  // how many entries each gave to the last poll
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
    // Only forgets the views: no close function is called, so whatever they hold stays held unless
    // host_views_close() ran before.
    views = Views{};
}

void host_views_tick()
{
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].tick) views.list[i].tick(views.list[i].user);
}

int host_views_wait_step()
{
    int step = -1;
    for (int i = 0; i < views.count; ++i) {
        // Every view is asked even once a short step is known, because the call also draws what is
        // due. Steps of -1, 250 and 20 give 20.
        if (!views.list[i].wait_step) continue;
        const int own = views.list[i].wait_step(views.list[i].user);
        if (own >= 0 && (step < 0 || own < step)) step = own;
    }
    return step;
}

void host_views_redraw_now()
{
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].redraw_now) views.list[i].redraw_now(views.list[i].user);
}

void host_views_file_done(const char* capture_name)
{
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].file_done) views.list[i].file_done(views.list[i].user, capture_name);
}

bool host_views_standard_output(const void* data, size_t count)
{
    // Offered to each view in turn until one takes it; one that does not may keep what it
    // needs to write again later.
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].standard_output && views.list[i].standard_output(views.list[i].user, data, count)) return true;
    return false;
}

bool host_views_tick_wanted()
{
    for (int i = 0; i < views.count; ++i)
        if (views.list[i].tick) return true;
    return false;
}

int host_views_descriptors(struct pollfd* fds, int room)
{
    int n = 0;
    for (int i = 0; i < views.count; ++i) {
        // Zeroed before the skip, so that a view passed over now does not keep an old count that
        // would shift the slices in host_views_ready().
        views.descriptors_of[i] = 0;
        if (!views.list[i].descriptors || n == room) continue;
        views.descriptors_of[i] = views.list[i].descriptors(views.list[i].user, fds + n, room - n);
        n += views.descriptors_of[i];
    }
    return n;
}

void host_views_ready(const struct pollfd* fds, int count)
{
    // The views' handlers may make system calls that change errno; the caller gets it back as it
    // was.
    const int saved_errno = errno;
    int at = 0;
    for (int i = 0; i < views.count && at < count; ++i) {
        const int own = views.descriptors_of[i];
        if (own > 0 && views.list[i].ready) views.list[i].ready(views.list[i].user, fds + at, own);
        // Advances even when the view has no ready function, or the next view would be handed this
        // one's entries.
        at += own;
    }
    errno = saved_errno;
}

int host_views_poll(struct pollfd* own, int own_count, int timeout_ms)
{
    constexpr int limit = 34;  // the caller's two and the views'
    struct pollfd fds[limit];
    own_count = own_count < limit ? own_count : limit;
    for (int i = 0; i < own_count; ++i) fds[i] = own[i];
    // A timeout of -1 with a step of 20 becomes 20, while 10 with a step of 20 stays 10. At 0 the
    // wait steps are not called, so nothing is drawn here.
    if (timeout_ms != 0) {
        const int step = host_views_wait_step();
        if (step >= 0 && (timeout_ms < 0 || step < timeout_ms)) timeout_ms = step;
    }
    const int count = own_count + host_views_descriptors(fds + own_count, limit - own_count);
    const int r = poll(fds, nfds_t(count), timeout_ms);
    // A positive result may come from the views' descriptors alone, leaving all of the caller's
    // revents 0. On a timeout or an error they are cleared too.
    for (int i = 0; i < own_count; ++i) own[i].revents = r > 0 ? fds[i].revents : 0;
    if (r > 0) host_views_ready(fds + own_count, count - own_count);
    return r;
}

void host_views_close()
{
    for (int i = views.count - 1; i >= 0; --i)
        if (views.list[i].close) views.list[i].close(views.list[i].user);
}

void host_views_emergency_close()
{
    for (int i = views.count - 1; i >= 0; --i)
        if (views.list[i].emergency_close) views.list[i].emergency_close(views.list[i].user);
}
