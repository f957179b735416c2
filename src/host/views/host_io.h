// The host's clock and whole writes, for the host adapters and every view.
#pragma once
#include <cstddef>

// The monotonic clock in milliseconds.
long long monotonic_ms();

// Writes all `count` bytes of `data` to `fd`, again after a signal; false when a write
// failed (errno says why; ENOSPC when it wrote nothing).
bool write_all(int fd, const void* data, size_t count);
