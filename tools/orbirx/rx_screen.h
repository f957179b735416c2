// The pictures orbiplot sends of its screen (format/screen_handover.h), put back together
// from the pipe's bytes as they come; only the newest whole one is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct RxScreenFrames {
    std::string partial;  // the bytes of the frame not yet whole, its header first
};

// Takes `count` bytes of the pipe. Gives the number of whole pictures they ended, the
// newest of them in `newest`; -1 when a frame announces more than a screen's picture can
// be (the channel is then given up).
int screen_frames_take(RxScreenFrames& frames, const uint8_t* data, size_t count, std::string& newest);
