// Decoding of a frame's information field. The address skip relies on AX.25's
// address-extension bit: the field ends with the first byte whose bit 0 is 1. The KISS
// command byte of a data frame has bit 0 clear, so the skip passes over it as well.
// Fields longer than the 256-byte buffer keep their first 256 bytes; the rest is dropped.
#include "capture/frame_decode.h"

#include <cstring>

namespace {

constexpr uint8_t ui_control = 0x03;
constexpr uint8_t no_layer3_pid = 0xF0;

}  // namespace

int decode_information(uint8_t* destination, FrameView frame)
{
    memset(destination, 0, information_buffer_size - 1);
    const uint8_t* b = frame.bytes;
    const size_t size = frame.size;

    size_t i = 1;
    for (;; ++i) {
        if (i >= size || b[i] == FEND) return 0;
        if (b[i] & 1) break;
    }
    ++i;
    if (i + 1 >= size || b[i] != ui_control || b[i + 1] != no_layer3_pid) return 0;
    i += 2;

    int length = 0;
    while (i < size) {
        uint8_t c = b[i++];
        if (c == FEND) break;
        if (c == FESC) {
            // A FESC cut off by the closing FEND stands in the buffer but is not counted.
            if (i >= size || b[i] == FEND) {
                if (length < information_buffer_size) destination[length] = FESC;
                break;
            }
            uint8_t escaped = b[i++];
            c = escaped == TFEND ? FEND : escaped == TFESC ? FESC : escaped;
        }
        if (length < information_buffer_size) destination[length++] = c;
    }
    return length;
}
