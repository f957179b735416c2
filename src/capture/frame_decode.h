// The information field of a UI frame without layer 3, KISS escapes undone.
#pragma once
#include <cstdint>

#include "capture/capture_scanner.h"

inline constexpr int information_buffer_size = 256;

// Clears the first 255 bytes of `destination` (256 bytes), then decodes the frame's
// information field into it. The number of bytes decoded; 0 also for a frame that is not
// UI/F0h or whose address field does not end before the closing FEND.
int decode_information(uint8_t* destination, const FrameView& frame);

// The frame's information field where it stands in the frame itself, when its first
// `bytes` bytes hold no escape and come before the closing FEND the scanner found: those
// bytes are what decode_information would give. nullptr otherwise (decode it then).
const uint8_t* information_in_place(const FrameView& frame, size_t bytes);
