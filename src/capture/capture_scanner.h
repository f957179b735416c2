// The capture scanner: one sequential pass over a capture file through a 1026-byte window,
// finding each KISS frame by its FENDs and telling frames apart by destination.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t FEND = 0xC0;
inline constexpr uint8_t FESC = 0xDB;
inline constexpr uint8_t TFEND = 0xDC;
inline constexpr uint8_t TFESC = 0xDD;

// A read-only view of the scan window from a frame's opening FEND to the window's end;
// the first FEND after the frame start is the frame's closing FEND.
struct FrameView {
    const uint8_t* bytes;  // bytes[0] is the opening FEND
    size_t size;           // bytes up to the end of the window
};

// Scans the open capture file from its start; the number of counted frames.
long scan_capture(int handle);
