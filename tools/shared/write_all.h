// Writing a run of bytes to a descriptor whole: the loop every tool needs around write(),
// which may take fewer bytes than it is given and may be interrupted by a signal.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Writes the `count` bytes at `data` to `fd`, again after EINTR. The bytes written: all of
// them with `error` 0, or fewer when a write failed, with its errno in `error` (EIO for a
// write that took nothing).
inline size_t write_all(int fd, const void* data, size_t count, int& error)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    error = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}
