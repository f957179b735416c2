// The side-file writer: each frame is appended, FEND to FEND and still escaped, to the file
// the working path names after set_extension, with one open, one write and one close, so
// no side file stays open between frames. A side file is itself a capture file.
// A frame meant for the very capture file being scanned is refused without a message: its
// frames are already in that file, and appending would feed the scan without end.
#include "capture/side_files.h"

#include <cstring>

#include "platform/dos_files.h"
#include "run/working_path.h"

namespace {

// The closing FEND is looked for among at most this many bytes behind the frame start.
constexpr size_t closing_search_bytes = 1024;

}  // namespace

int append_side_file(FrameView frame, int number, const char* pattern)
{
    if (frame.size < 2) return 0;
    size_t limit = frame.size - 1 < closing_search_bytes ? frame.size - 1 : closing_search_bytes;
    const void* closing = memchr(frame.bytes + 1, FEND, limit);
    if (!closing) return 0;
    size_t length = size_t(static_cast<const uint8_t*>(closing) - frame.bytes) + 1;

    set_extension(pattern, number);
    int scanned = capture_being_scanned();
    if (scanned >= 0 && dos_same_file(scanned, working_path)) return 0;

    int handle = dos_open_append(working_path);
    if (handle < 0) {
        dos_printf("could not open file %s", working_path);
        return 0;
    }
    long written = dos_write(handle, frame.bytes, length);
    dos_close(handle);
    if (written != long(length)) {
        dos_printf("could not write to file %s -- disk full?", working_path);
        return 0;
    }
    return 1;
}
