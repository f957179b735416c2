// The hand-over of a screen channel, from a recorder (orbirx) to the orbiplot it starts:
// the variable ORBIPLOT_SCREEN=FD, FD the write end of a pipe orbiplot inherits. orbiplot
// writes pictures of its screen into it, each a frame of four bytes of length (big-endian)
// and then a PNG image of that length; the recorder keeps the newest. Both programs
// include this header, and only they know the forms; it is header-only so that the
// recorder links nothing of orbiplot's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/environment.h"
#include "format/handover_descriptor.h"

inline constexpr size_t screen_frame_header_bytes = 4;
// A 720x348 or 640x480 screen is a few tens of kilobytes as PNG; a frame announcing more
// than this is no picture of a screen, and the reader gives the channel up.
inline constexpr uint32_t screen_frame_max_bytes = uint32_t{4} << 20;
// Pictures are sent at most this often while the screen changes.
inline constexpr int screen_frame_period_ms = 250;

inline std::string format_screen_handover(int fd)
{
    return std::to_string(fd);
}

// 1 when `text` is FD alone, a hand-over's descriptor (handover_descriptor.h); 0
// otherwise (nullptr too).
inline int parse_screen_handover(const char* text, int* fd)
{
    const char* rest = nullptr;
    int value = parse_handover_descriptor(text, &rest);
    if (value < 0 || *rest != '\0') return 0;
    *fd = value;
    return 1;
}

// The frame header of a picture of `bytes` bytes.
inline void put_screen_frame_header(uint8_t* out, uint32_t bytes)
{
    out[0] = uint8_t(bytes >> 24);
    out[1] = uint8_t(bytes >> 16);
    out[2] = uint8_t(bytes >> 8);
    out[3] = uint8_t(bytes);
}

inline uint32_t get_screen_frame_header(const uint8_t* in)
{
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}
