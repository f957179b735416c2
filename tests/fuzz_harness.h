// The fuzz harnesses, shared by the libFuzzer targets (fuzz/) and the regression test
// that replays every input that once failed, so a case fails in the suite exactly as it
// failed under the fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One whole run of the tool over hostile bytes, with one capture file. The first byte
// picks the display and the mode, the rest is the capture file:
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
// Logging (/l) and picture extraction are always on. The files live in memory
// (tests/memory_files.h) unless the disk is asked for; run(...) works with standard output
// collected, and every file is gone again afterwards. nullptr when the run held up;
// otherwise what went wrong (a status other than 0, or than 3 with the lost results named
// on standard error when the disk failed; a spectrum file left that is not whole, or a
// temporary left at all; a handle left open; the capture itself changed).
const char* fuzz_capture_cycle(const uint8_t* data, size_t size);

// One run with several capture files, one after the other as the command line names them:
// the choice byte as above (its name bits name the first capture), then the first
// capture, then for each further capture the separator "NEXTFILE", a name byte and the
// capture. The name byte's bits 0-2 pick in.raw, in.dat, b.raw, in.sp5, in.qx7, in.sx3,
// b.sx3, or missing.raw, which is never written, so its open fails; with a key pressed
// (bit 5 of the choice) its bits 0-1 pick in.raw, in.dat, b.raw or missing.raw, names no
// output file has, for the reason given above. A name picked again
// names the same file again (holding the last bytes given for it), so side files, spectrum
// files and the log meet what earlier captures left. At most eight captures; later
// separators are bytes of the last one. Fails as above, and when a file was written while
// it was being scanned (between captures, a side file may grow a later capture).
const char* fuzz_capture_cycles(const uint8_t* data, size_t size);

// A capture read while it is recorded: the first byte picks the size of the recorder's
// appends (1 byte to 4 KB), the rest is the capture. One batch run (/s /b /l /t) on the
// finished file, then one on a file that the harness appends to in those pieces each
// time the run waits for it, with a wake-up after each append and the end of the
// recording after the last; both on the disk (the scratch directory). nullptr when both
// left the same standard output and the same files; otherwise what differed.
const char* fuzz_growing_capture(const uint8_t* data, size_t size);

// Where the runs above keep their files, and what a run left behind: its standard output
// and every file with its bytes, in name order. The regression test runs inputs both ways
// and compares, so that the fuzzers' in-memory files are known to behave as the disk does.
enum class FuzzFiles { memory, disk };
struct FuzzOutcome {
    std::string standard_output;
    std::string standard_error;
    std::vector<std::pair<std::string, std::string>> files;
};
const char* fuzz_capture_run(bool several, FuzzFiles where, const uint8_t* data, size_t size, FuzzOutcome* outcome);

// Information decoding of one frame: the bytes follow an opening FEND and are closed by
// the two guard FENDs that end every scan window, the view running to their end as the
// scanner's views do. At most 1023 bytes are used (the window is 1026). nullptr when the
// decoded length is inside the buffer; otherwise what went wrong.
const char* fuzz_decode_frame(const uint8_t* data, size_t size);

// The scratch directory of the disk runs ("" before the first one).
const char* fuzz_scratch_directory();
