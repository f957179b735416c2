// What counts as a frame of a pass, in one place: the recorder counts the bytes it takes
// with it (the live page's figure), and the summary the bytes of the pass file, so both
// say the same number of the same bytes. A KISS data frame counts where it begins: at its
// command byte, the first byte after a FEND that is not a FEND itself, whose low nibble
// is 0 (data, on any port). Bytes before the first FEND are no frame; timestamp frames
// (command 09h) and other commands are not counted.
#pragma once
#include <cstdint>

struct RxFrameCount {
    uint64_t frames = 0;      // data frames begun
    bool in_frame = false;    // a FEND has come: what follows belongs to a frame
    bool after_fend = false;  // the newest byte was a FEND: the next other byte is a command
};

// What a byte was to the stream.
enum RxFrameByte { rx_byte_outside, rx_byte_fend, rx_byte_command, rx_byte_body };

inline RxFrameByte frame_count_byte(RxFrameCount& count, uint8_t b)
{
    if (b == 0xC0) {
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
