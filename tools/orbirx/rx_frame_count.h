// What counts as a frame of a pass, in one place: the recorder counts the bytes it takes
// with it (the live page's figure), and the summary the bytes of the pass file, so both
// say the same number of the same bytes. A KISS data frame counts where it begins: at its
// command byte, the first byte after a FEND that is not a FEND itself, whose low nibble
// is 0 (data, on any port). Bytes before the first FEND are no frame; timestamp frames
// (command 09h) and other commands are not counted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/kiss_encode.h"

struct RxFrameCount {
    uint64_t frames = 0;      // data frames begun
    bool in_frame = false;    // a FEND has come: what follows belongs to a frame
    bool after_fend = false;  // the newest byte was a FEND: the next other byte is a command
};

// What a byte was to the stream.
enum RxFrameByte { rx_byte_outside, rx_byte_fend, rx_byte_command, rx_byte_body };

inline RxFrameByte frame_count_byte(RxFrameCount& count, uint8_t b)
{
    if (b == FEND) {
        count.in_frame = true;
        count.after_fend = true;
        return rx_byte_fend;
    }
    if (!count.in_frame) return rx_byte_outside;
    if (!count.after_fend) return rx_byte_body;
    count.after_fend = false;
    if ((b & 0x0F) == 0x00) count.frames += 1;
    return rx_byte_command;
}

// The same over `n` bytes, at memchr's pace between FENDs (the recorder takes every byte
// through it). `frame_ended` is set when a FEND closes a frame among them.
inline void frame_count_bytes(RxFrameCount& count, const uint8_t* data, size_t n, bool& frame_ended)
{
    size_t i = 0;
    while (i < n) {
        if (count.after_fend) {
            // Another FEND, or the command byte of a frame.
            frame_count_byte(count, data[i++]);
            continue;
        }
        // Before the first FEND, or inside a frame: nothing changes until the next FEND.
        const void* fend = memchr(data + i, FEND, n - i);
        if (!fend) return;
        i = static_cast<size_t>(static_cast<const uint8_t*>(fend) - data) + 1;
        if (count.in_frame) frame_ended = true;
        count.in_frame = true;
        count.after_fend = true;
    }
}
