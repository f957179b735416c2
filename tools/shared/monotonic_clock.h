// The tools' clock for timeouts, periods and pacing: milliseconds that only go forward,
// whatever happens to the wall clock.
#pragma once
#include <cstdint>
#include <ctime>

inline int64_t monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
