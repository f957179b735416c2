// The capture scanner: one sequential pass over a capture file through a 1026-byte window,
// finding each KISS frame by its FENDs and telling frames apart by destination.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/kiss_encode.h"

// A read-only view of the scan window from a frame's opening FEND to the window's end;
// the first FEND after the frame start is the frame's closing FEND.
struct FrameView {
    const uint8_t* bytes;  // bytes[0] is the opening FEND
    size_t size;           // bytes up to the end of the window
    size_t closing = 0;    // offset of the closing FEND when the scanner found it, else 0
};

// The window: 1024 bytes of the file and two guard FENDs that no read ever overwrites,
// so any search for a FEND inside the window ends inside it.
inline constexpr size_t scan_window_bytes = 1026;
inline constexpr size_t scan_read_limit_bytes = 1024;
// Frames are examined only when they start below this offset, so a frame of up to 514
// bytes (opening and closing FEND included) is always whole in the window.
inline constexpr size_t frame_start_limit = 512;

// Where the scanner hands what it finds: each spectrometer frame, each camera frame while
// picture extraction is on (with the picture number from its SSID; what becomes of it is
// not the scanner's business), and the user's answer yes to the stop question (the current
// spectrum is then dropped). The receivers sit above the scanner, so the run driver
// connects them; until then such frames are passed over and counted as nothing.
struct ScanSink {
    int (*spect_frame)(const FrameView& frame);              // 1 when the frame is counted
    void (*photo_frame)(const FrameView& frame, int number);
    void (*stopped)();                                // the scan was stopped at the question
};
extern ScanSink scan_sink;

// Scans the open capture file from its start; the number of counted frames.
long scan_capture(int handle);

// The handle scan_capture is reading now; -1 outside a scan. The side-file writer uses
// it to refuse appending to the very file being scanned.
int capture_being_scanned();

// Counts the scans begun since the start of the run, so that what is learnt about the
// capture during one scan (side_files.cpp) is not taken into another.
long capture_scan_serial();
