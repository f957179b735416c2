// The host's clock and whole writes (host_io.h).
#include "host/views/host_io.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

// Reads the monotonic clock as whole milliseconds, and repeats write() until the buffer is used
// up, so callers need not handle short writes or interrupted calls.
long long monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool write_all(int fd, const void* data, size_t count)
{
    const char* from = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = write(fd, from, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied for the caller to report.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        from += n;
        count -= size_t(n);
    }
    return true;
}
