// The side-file writer: each frame is appended, FEND to FEND and still escaped, to the file
// the working path names after set_extension, with one open, one write and one close, so
// no side file stays open between frames. A side file is itself a capture file. Opened for
// appending, the one write lands the frame whole at the file's end, also while another run
// appends to the same side file.
// A frame meant for the very capture file being scanned is refused without a message: its
// frames are already in that file, and appending would feed the scan without end.
//
// Whether a side-file name is the capture is looked up by name once per name and scan (a
// side file made during the scan is a new file, never the capture); after that only the
// identity of the freshly opened side file is compared with the capture's, which both
// handles took when they were opened, so a frame costs no more than its open, write and
// close, and a name that comes to mean the capture during the scan is still refused.
#include "capture/side_files.h"

#include <cstring>

#include "common/lost_results.h"
#include "common/working_path.h"
#include "pc/dos/dos_files.h"

namespace {

// The closing FEND is looked for among at most this many bytes behind the frame start.
constexpr size_t closing_search_bytes = 1024;

constexpr int checked_patterns = 4;
constexpr int numbers = 16;
enum NameState : uint8_t { name_unknown, name_other, name_capture };

struct SideNameChecks {
    long scan;                                   // capture_scan_serial() the answers belong to
    int scanned;                                 // the handle of that scan
    const char* patterns[checked_patterns];      // extension patterns met in the scan
    uint8_t state[checked_patterns][numbers];    // NameState of each pattern and number
};

SideNameChecks checks;

// The answer slot of the pattern and number in this scan; nullptr when no slot is free
// (the name is then looked up every time).
uint8_t* check_slot(const char* pattern, int number, int scanned)
{
    long scan = capture_scan_serial();
    if (checks.scan != scan || checks.scanned != scanned) {
        reset_side_files();
        checks.scan = scan;
        checks.scanned = scanned;
    }
    for (int i = 0; i < checked_patterns; ++i) {
        if (!checks.patterns[i]) checks.patterns[i] = pattern;
        if (checks.patterns[i] == pattern || strcmp(checks.patterns[i], pattern) == 0)
            return &checks.state[i][number & (numbers - 1)];
    }
    return nullptr;
}

// 1 when the working path names the capture being scanned.
int names_capture(int scanned, const char* pattern, int number)
{
    uint8_t* slot = check_slot(pattern, number, scanned);
    if (slot && *slot != name_unknown) return *slot == name_capture;
    int same = dos_same_file(scanned, working_path);
    if (slot) *slot = same ? name_capture : name_other;
    return same;
}

}  // namespace

int append_side_file(const FrameView& frame, int number, const char* pattern)
{
    if (frame.size < 2) return 0;
    size_t limit = frame.size - 1 < closing_search_bytes ? frame.size - 1 : closing_search_bytes;
    const void* closing = memchr(frame.bytes + 1, FEND, limit);
    if (!closing) return 0;
    size_t length = size_t(static_cast<const uint8_t*>(closing) - frame.bytes) + 1;

    set_extension(pattern, number);
    int scanned = capture_being_scanned();
    if (scanned >= 0 && names_capture(scanned, pattern, number)) return 0;

    int handle = dos_open_append(working_path);
    if (handle < 0) {
        int reason = dos_last_error();
        dos_printf("could not open file %s", working_path);
        note_lost_result(LostHow::write, working_path, reason);
        return 0;
    }
    if (scanned >= 0 && dos_same_open_file(scanned, handle)) {
        dos_close(handle);
        return 0;
    }
    long written = dos_write(handle, frame.bytes, length);
    int reason = dos_last_error();
    // A close that fails may have lost the frame too; the screen and the count take the
    // write's word for it, standard error does not.
    if (!dos_close(handle) && written == long(length)) note_lost_result(LostHow::write, working_path, dos_last_error());
    if (written != long(length)) {
        dos_printf("could not write to file %s -- disk full?", working_path);
        note_lost_result(LostHow::write, working_path, reason);
        return 0;
    }
    return 1;
}

void reset_side_files()
{
    checks = SideNameChecks{};
}
