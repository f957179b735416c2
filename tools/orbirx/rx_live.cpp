// The live page's published state and the holder of long-polled /status requests
// (rx_live.h). Only the holder's thread resumes a held request, so a request in `held` is
// always a suspended one, which the server neither times out nor closes.
#include "rx_live.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void signal_fd(int fd)
{
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // A full counter wakes its reader all the same.
    }
}

void drain_fd(int fd)
{
    uint64_t count;
    if (fd >= 0 && read(fd, &count, sizeof count) < 0) {
        // Nothing to take: another wake-up was read already.
    }
}

// Something the live page shows changed: the requests held for it are let go. Under the lock.
void changed(RxLive& live)
{
    ++live.stamp;
    if (!live.held.empty()) signal_fd(live.wake_fd);
}

bool watched_now(const RxLive& live, int64_t now_ms)
{
    return !live.held.empty() || now_ms - live.watched_ms < live.watch_ms;
}

// Resumes held[at] (its request is then answered) and drops it. Under the lock.
void let_go(RxLive& live, size_t at)
{
    live.hooks.resume(live.held[at].request);
    live.held[at] = live.held.back();
    live.held.pop_back();
}

// Lets go what is due and fills `watches` with the wake-up and the held sockets; the
// time until the next request's time is up (-1 none). Under the lock.
int due(RxLive& live, std::vector<struct pollfd>& watches)
{
    int timeout_ms = -1;
    const int64_t now_ms = monotonic_ms();
    watches.assign(1, {live.wake_fd, POLLIN, 0});
    for (size_t at = 0; at < live.held.size();) {
        const RxHeld& held = live.held[at];
        if (live.stopping || held.seen != live.stamp || now_ms >= held.until_ms) {
            let_go(live, at);
            continue;
        }
        watches.push_back({held.fd, POLLRDHUP, 0});
        const int left_ms = int(held.until_ms - now_ms);
        if (timeout_ms < 0 || left_ms < timeout_ms) timeout_ms = left_ms;
        ++at;
    }
    return timeout_ms;
}

// The holder's thread: sleeps until a change, the first time that is up, a hang-up or the
// stop, and lets go what is due. On the stop every held request is let go before it ends,
// so the server stops with none suspended.
void hold_requests(RxLive& live)
{
    std::vector<struct pollfd> watches;
    for (;;) {
        int timeout_ms;
        {
            std::lock_guard<std::mutex> hold(live.lock);
            timeout_ms = due(live, watches);
            if (live.stopping) return;
        }
        int ready = poll(watches.data(), watches.size(), timeout_ms);
        if (ready <= 0) continue;
        if (watches[0].revents) drain_fd(live.wake_fd);
        // A client that hung up is let go too: its answer finds the socket closed, and
        // the server closes the connection.
        std::lock_guard<std::mutex> hold(live.lock);
        for (size_t w = 1; w < watches.size(); ++w) {
            if (!watches[w].revents) continue;
            for (size_t at = 0; at < live.held.size(); ++at) {
                if (live.held[at].fd == watches[w].fd) {
                    let_go(live, at);
                    break;
                }
            }
        }
    }
}

}  // namespace

RxLive::~RxLive()
{
    live_stop(*this);
}

int live_start(RxLive& live, const RxHoldHooks& hooks, size_t held_limit, int64_t hold_ms)
{
    live.watch_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    live.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (live.wake_fd < 0) return -1;
    std::lock_guard<std::mutex> hold(live.lock);
    live.hooks = hooks;
    live.held_limit = held_limit;
    live.hold_ms = hold_ms;
    live.stopping = false;
    live.running = true;
    live.thread = std::thread(hold_requests, std::ref(live));
    return 0;
}

void live_stop(RxLive& live)
{
    if (live.thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(live.lock);
            live.stopping = true;
            signal_fd(live.wake_fd);
        }
        live.thread.join();
        std::lock_guard<std::mutex> hold(live.lock);
        live.running = false;
    }
    if (live.wake_fd >= 0) close(live.wake_fd);
    live.wake_fd = -1;
    if (live.watch_fd >= 0) close(live.watch_fd);
    live.watch_fd = -1;
}

void live_publish_picture(RxLive& live, std::string&& png)
{
    auto picture = std::make_shared<const std::string>(std::move(png));
    std::lock_guard<std::mutex> hold(live.lock);
    live.picture = std::move(picture);
    ++live.version;
    changed(live);
}

void live_publish_figures(RxLive& live, const RxLiveFigures& figures)
{
    std::lock_guard<std::mutex> hold(live.lock);
    if (live.figures == figures) return;
    live.figures = figures;
    changed(live);
}

void live_publish_results(RxLive& live)
{
    std::lock_guard<std::mutex> hold(live.lock);
    changed(live);
}

bool live_watched(RxLive& live)
{
    drain_fd(live.watch_fd);
    const int64_t now_ms = monotonic_ms();
    std::lock_guard<std::mutex> hold(live.lock);
    return watched_now(live, now_ms);
}

int live_watch_fd(const RxLive& live)
{
    return live.watch_fd;
}

RxLiveView live_view(RxLive& live)
{
    std::lock_guard<std::mutex> hold(live.lock);
    return RxLiveView{live.figures, live.version, live.stamp};
}

std::shared_ptr<const std::string> live_picture(RxLive& live)
{
    std::lock_guard<std::mutex> hold(live.lock);
    return live.picture;
}

void live_note_watch(RxLive& live)
{
    const int64_t now_ms = monotonic_ms();
    std::lock_guard<std::mutex> hold(live.lock);
    const bool before = watched_now(live, now_ms);
    live.watched_ms = now_ms;
    if (!before) signal_fd(live.watch_fd);
}

bool live_hold(RxLive& live, void* request, int fd, uint64_t seen)
{
    std::lock_guard<std::mutex> hold(live.lock);
    if (!live.running || live.stopping || seen != live.stamp || live.held.size() >= live.held_limit) return false;
    live.hooks.suspend(request);
    live.held.push_back(RxHeld{request, fd, seen, monotonic_ms() + live.hold_ms});
    signal_fd(live.wake_fd);  // to watch its socket and its time
    return true;
}
