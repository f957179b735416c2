// The two fuzz harnesses, shared by the libFuzzer targets (fuzz/) and the regression test
// that replays every input that once failed, so a case fails in the suite exactly as it
// failed under the fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>

// One whole per-file cycle of the tool over hostile bytes. The first byte picks the
// display and the mode, the rest is the capture file:
//   bits 0-1  0 text adapter (/t), 1 VGA (/v), 2 Hercules card (/h), 3 CGA 4 colours (/a)
//   bit 2     interactive (/s0: pictures, no batch) instead of batch (/s /b)
//   bits 3-4  a failing disk for every named file: 0 none, 1 full (writes come back short),
//             2 write fault (a critical error, answered Fail), 3 write-protected creates
//   bit 5     a key is pressed during the scan (bit 7: late in it, else at once) and the
//             stop question is answered yes when bit 6 is set, no otherwise
//   bits 6-7  without bit 5: the capture's name, in.raw, in.sp5, in.qx7 or in.sx3, so
//             that a side file or the spectrum file may be the capture itself; no key is
//             ever pressed and every read meets the end of input, so no question is
//             answered yes and nothing may write to the capture
// Logging (/l) and picture extraction are always on. The capture is written into a
// scratch directory made once per process, run(...) works there with standard output
// collected, and the directory is emptied again afterwards. nullptr when the run held
// up; otherwise what went wrong (a non-zero status, a handle left open, the capture
// itself changed).
const char* fuzz_capture_cycle(const uint8_t* data, size_t size);

// A capture read while it is recorded: the first byte picks the size of the recorder's
// appends (1 byte to 4 KB), the rest is the capture. One batch run (/s /b /l /t) on the
// finished file, then one on a file that the harness appends to in those pieces each
// time the run waits for it, with a wake-up after each append and the end of the
// recording after the last. nullptr when both left the same standard output and the same
// files; otherwise what differed.
const char* fuzz_growing_capture(const uint8_t* data, size_t size);

// Information decoding of one frame: the bytes follow an opening FEND and are closed by
// the two guard FENDs that end every scan window, the view running to their end as the
// scanner's views do. At most 1023 bytes are used (the window is 1026). nullptr when the
// decoded length is inside the buffer; otherwise what went wrong.
const char* fuzz_decode_frame(const uint8_t* data, size_t size);

// The scratch directory of fuzz_capture_cycle ("" before the first call).
const char* fuzz_scratch_directory();
