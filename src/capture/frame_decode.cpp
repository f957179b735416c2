// Placeholder until the decoder lands.
#include "capture/frame_decode.h"

#include <cstring>

int decode_information(uint8_t* destination, FrameView)
{
    memset(destination, 0, information_buffer_size - 1);
    return 0;
}
