// The web clients' request time (rx_http_guard.h). A socket is shut down only under the
// lock and only while its connection is in `open`; the server tells of the close before
// it closes the descriptor, so a descriptor number used again is never touched.
#include "rx_http_guard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Sets a deadline; the thread is woken only when it sleeps until told (every deadline set
// later is at least as far as those it already waits for). Under the lock.
void set_deadline(RxGuard& guard, RxGuarded& guarded)
{
    guarded.deadline_ms = monotonic_ms() + guard.request_ms;
    if (guard.planned_ms < 0) {
        guard.planned_ms = guarded.deadline_ms;
        uint64_t one = 1;
        if (guard.wake_fd >= 0 && write(guard.wake_fd, &one, sizeof one) < 0) {
            // A full counter wakes the thread all the same.
        }
    }
}

// Shuts down what is due; the time until the next deadline (-1 none). Under the lock.
int cut_due(RxGuard& guard)
{
    const int64_t now_ms = monotonic_ms();
    int64_t next_ms = -1;
    for (auto& [connection, guarded] : guard.open) {
        if (guarded.deadline_ms < 0) continue;
        if (guarded.deadline_ms <= now_ms) {
            shutdown(guarded.fd, SHUT_RDWR);
            guarded.deadline_ms = -1;
            ++guard.cut;
            continue;
        }
        if (next_ms < 0 || guarded.deadline_ms < next_ms) next_ms = guarded.deadline_ms;
    }
    guard.planned_ms = next_ms;
    return next_ms < 0 ? -1 : int(next_ms - now_ms);
}

void watch(RxGuard& guard)
{
    for (;;) {
        int timeout_ms;
        {
            std::lock_guard<std::mutex> hold(guard.lock);
            if (guard.stopping) return;
            timeout_ms = cut_due(guard);
        }
        struct pollfd wake = {guard.wake_fd, POLLIN, 0};
        if (poll(&wake, 1, timeout_ms) > 0) {
            uint64_t count;
            if (read(guard.wake_fd, &count, sizeof count) < 0) {
                // Taken already.
            }
        }
    }
}

}  // namespace

RxGuard::~RxGuard()
{
    guard_stop(*this);
}

int guard_start(RxGuard& guard, int64_t request_ms)
{
    guard.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (guard.wake_fd < 0) return -1;
    std::lock_guard<std::mutex> hold(guard.lock);
    guard.request_ms = request_ms;
    guard.stopping = false;
    guard.planned_ms = -1;
    guard.thread = std::thread(watch, std::ref(guard));
    return 0;
}

void guard_stop(RxGuard& guard)
{
    if (guard.thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(guard.lock);
            guard.stopping = true;
            uint64_t one = 1;
            if (write(guard.wake_fd, &one, sizeof one) < 0) {
                // A full counter wakes the thread all the same.
            }
        }
        guard.thread.join();
    }
    if (guard.wake_fd >= 0) close(guard.wake_fd);
    guard.wake_fd = -1;
}

void guard_opened(RxGuard& guard, const void* connection, int fd)
{
    std::lock_guard<std::mutex> hold(guard.lock);
    RxGuarded& guarded = guard.open[connection];
    guarded.fd = fd;
    set_deadline(guard, guarded);
}

void guard_requested(RxGuard& guard, const void* connection, bool more)
{
    std::lock_guard<std::mutex> hold(guard.lock);
    auto found = guard.open.find(connection);
    if (found != guard.open.end() && !more) found->second.deadline_ms = -1;
}

void guard_answered(RxGuard& guard, const void* connection)
{
    std::lock_guard<std::mutex> hold(guard.lock);
    auto found = guard.open.find(connection);
    if (found != guard.open.end()) set_deadline(guard, found->second);
}

void guard_closed(RxGuard& guard, const void* connection)
{
    std::lock_guard<std::mutex> hold(guard.lock);
    guard.open.erase(connection);
}

uint64_t guard_cut(RxGuard& guard)
{
    std::lock_guard<std::mutex> hold(guard.lock);
    return guard.cut;
}
