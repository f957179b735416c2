// The capture scanner. A window of 1026 bytes slides over the file in steps of 512: the
// first phase reads 1024 bytes at a time until a FEND turns up; the second phase walks
// from frame start to frame start and slides whenever the current start reaches offset
// 512 or the valid bytes run out. Because a slide moves the bytes from offset 512 on down
// to offset 0 and the search resumes p - 512 bytes in, the search stands on the same byte
// of the stream before and after a slide, so every frame start is examined exactly once.
// Frames are handed on as views into the window; nothing is copied or allocated per frame.
// A capture still being written is read as it grows (WindowFill), and a key pressed while
// the read waits for the recorder raises the stop question at once.
#include "capture/capture_scanner.h"

#include <cstring>

#include "common/settings.h"
#include "console/keyboard_prompts.h"
#include "display/text_output.h"
#include "pc/dos/dos_files.h"

ScanSink scan_sink = {};

namespace {

// Destination call signs as they stand in an AX.25 address field (shifted left by one).
constexpr uint8_t spect_destination[6] = {0xA6, 0xA0, 0x8A, 0x86, 0xA8, 0x40};
constexpr uint8_t photo_destination[6] = {0xA0, 0x90, 0x9E, 0xA8, 0x9E, 0x40};

constexpr size_t slide_bytes = 512;

int scanned_handle = -1;
long scan_serial = 0;

// Offset of the first FEND at or after `from`; the guard FENDs make the search end.
[[gnu::always_inline]] inline size_t next_fend(const uint8_t* window, size_t from)
{
    const void* at = memchr(window + from, FEND, scan_window_bytes - from);
    return size_t(static_cast<const uint8_t*>(at) - window);
}

// The frame at p, whose closing FEND is at `closing` (found once here, and used again by
// the decoder and as the next frame start).
[[gnu::always_inline]] inline void examine_frame(const uint8_t* window, size_t p, size_t closing, long& count)
{
    FrameView frame{window + p, scan_window_bytes - p, closing - p};
    if (memcmp(window + p + 2, spect_destination, 6) == 0) {
        if (scan_sink.spect_frame) count += scan_sink.spect_frame(frame);
    } else if (settings.picture_extract && memcmp(window + p + 2, photo_destination, 6) == 0) {
        if (scan_sink.photo_frame) scan_sink.photo_frame(frame, (window[p + 8] & 0x1E) >> 1);
    }
}

// The stop dialogue on the status line. 1 when the user wants the scan stopped.
[[gnu::always_inline]] inline int stop_requested()
{
    if (!key_waiting()) return 0;
    drain_keys();
    set_cursor(24, 17);
    print_text("Stop changing packets to spectrum? (y/n) --> ");
    if (ask_yes_no()) return 1;
    // The question is 45 characters and the echoed answer one more.
    set_cursor(24, 17);
    print_text("                                              ");
    return 0;
}

// The window's valid bytes, and what the last read still owes them. A read of a capture
// that the recorder is still writing gives what the file holds so far; the window then owes
// the rest, and nothing that depends on bytes behind its valid end (where a frame closes,
// where a run of FENDs ends) is decided until they came or the file ended. So a growing
// capture is cut into exactly the windows the finished file gives. The reads of an
// ordinary file are whole or end it: it never owes anything.
struct WindowFill {
    size_t n = 0;      // valid bytes from offset 0
    size_t owed = 0;   // bytes asked for behind them that the file may still give
};

// Reads what the window is owed behind its valid bytes and puts the guard FENDs behind
// them again. The read's result: 0 with bytes still owed means a key ended the wait for
// the recorder. An ordinary file (`may_grow` false) owes nothing after any read.
template <bool may_grow>
[[gnu::always_inline]] inline long fill_window(int handle, uint8_t* window, WindowFill& w)
{
    // The fill goes behind what the read brings, so the bytes it overwrites are not set
    // twice; nothing looks at the window in between.
    long got = dos_read(handle, window + w.n, w.owed);
    if (got == long(w.owed)) {
        w.n += w.owed;
        w.owed = 0;
    } else {
        if (got > 0) {
            w.n += size_t(got);
            w.owed -= size_t(got);
        }
        // Short: the end of an ordinary file, or of what a growing one holds so far.
        if (!(may_grow && got >= 0 && dos_file_growing(handle))) w.owed = 0;
    }
    memset(window + w.n, FEND, scan_window_bytes - w.n);
    return got;
}

// Whether the next step at p depends on bytes the window is still owed: where the run of
// FENDs at p ends, or where the frame at p closes.
bool needs_more(const uint8_t* window, const WindowFill& w, size_t p)
{
    if (p + 1 >= w.n) return true;
    return p < frame_start_limit && next_fend(window, p + 1) == w.n;
}

// One scan; made twice, so that the scan of an ordinary file carries none of the
// bookkeeping of a growing one.
template <bool may_grow>
long scan_window(int handle, uint8_t* window)
{
    memset(window, FEND, scan_window_bytes);
    long count = 0;
    dos_seek_start(handle);

    WindowFill w;
    size_t p = 0;
    for (;;) {
        if (w.owed == 0) w = WindowFill{0, scan_read_limit_bytes};
        size_t from = w.n;
        long got = fill_window<may_grow>(handle, window, w);
        if (got < 0 || (got == 0 && w.owed == 0)) return 0;
        if (got == 0) {
            if (stop_requested()) {
                if (scan_sink.stopped) scan_sink.stopped();
                return 0;
            }
            continue;
        }
        if (const void* at = memchr(window + from, FEND, w.n - from)) {
            p = size_t(static_cast<const uint8_t*>(at) - window);
            break;
        }
    }

    while (w.n > 0) {
        while (p + 1 < w.n && window[p + 1] == FEND) ++p;
        if (may_grow && w.owed && needs_more(window, w, p)) {
            const size_t end = w.n;
            fill_window<may_grow>(handle, window, w);
            // A search that had run to the end goes on from there.
            if (p == end) p = next_fend(window, p);
        } else if (p >= frame_start_limit || p == w.n) {
            size_t keep = w.n > slide_bytes ? w.n - slide_bytes : 0;
            memmove(window, window + slide_bytes, keep);
            w.n = keep;
            w.owed += slide_bytes;
            // A growing capture is read only when a decision needs its bytes: the read
            // may wait, and the frames kept in the window are examined first.
            if (may_grow) memset(window + w.n, FEND, scan_window_bytes - w.n);
            else fill_window<may_grow>(handle, window, w);
            p = next_fend(window, p >= slide_bytes ? p - slide_bytes : 0);
        } else {
            // Nothing the frame is handed to changes the window, so its closing FEND is
            // the first FEND after p, where the next search would find it again.
            const size_t closing = next_fend(window, p + 1);
            examine_frame(window, p, closing, count);
            p = closing;
        }
        if (stop_requested()) {
            if (scan_sink.stopped) scan_sink.stopped();
            return count;
        }
    }
    return count;
}

}  // namespace

long scan_capture(int handle)
{
    uint8_t window[scan_window_bytes];
    int outer = scanned_handle;
    scanned_handle = handle;
    ++scan_serial;
    long count = dos_file_growing(handle) ? scan_window<true>(handle, window) : scan_window<false>(handle, window);
    scanned_handle = outer;
    ++scan_serial;  // the outer scan, if any, learns afresh
    return count;
}

int capture_being_scanned()
{
    return scanned_handle;
}

long capture_scan_serial()
{
    return scan_serial;
}
