// Reading a spectrum file (.sx<n>) whole, bounded and checked, and its figures: the one
// function sxtool, orbirx's pass summaries and its web pages read spectrum files with.
// A name is looked at before it is opened, and opened only when it is a regular file no
// larger than the largest spectrum file: opening a device can have effects of its own, a
// FIFO would wait for a writer, and a huge file would fill memory. The open is
// non-blocking and checked again on the descriptor, so a name swapped meanwhile can make
// the read neither wait nor run on. What is read is then checked by check_spectrum_file.
// libc calls only; the outcome says what failed, and the caller words the message.
#pragma once
#include <cstdint>
#include <vector>

#include "format/spectrum_figures.h"
#include "format/spectrum_layout.h"

enum SpectrumReadStatus {
    spectrum_read_ok,
    spectrum_read_cannot_open,    // error_number says why (a missing name, a denied one)
    spectrum_read_not_regular,    // mode says what it is
    spectrum_read_too_large,      // size is its length; grew: it grew past the limit while read
    spectrum_read_cannot_read,    // error_number says why
    spectrum_read_too_short,      // shorter than the header block (size)
    spectrum_read_wrong_length,   // not the length of its own block range
    spectrum_read_no_statistics,  // chunks present, bytes 249 to 252 not CR LF NUL ^Z
    spectrum_read_odd_header,     // no chunk present, and bytes 249 to 255 of neither form
};

// read_spectrum_file's flags: a link is refused as not a regular file, never followed.
inline constexpr int spectrum_read_no_follow = 1;

struct SpectrumRead {
    SpectrumReadStatus status = spectrum_read_cannot_open;
    int error_number = 0;        // the errno of a failed open or read
    unsigned mode = 0;           // the file's st_mode, once looked at
    uint64_t size = 0;           // its length: as stat gave it, or as read
    bool grew = false;           // too large only once read (it grew meanwhile)
    std::vector<uint8_t> image;  // the whole file as read (also when the check failed)
    uint16_t first_block = 0;    // byte 256 (when at least the header block was read)
    uint16_t end_block = 0;      // byte 257, exclusive
    uint16_t block_count = 0;    // B
    SpectrumFigures figures{};   // valid with status ok; has_figures 0: no chunk present
    int has_figures = 0;

    const uint8_t* header() const { return image.data(); }
    const uint8_t* map() const { return image.data() + header_block_size; }
    const uint8_t* samples() const { return map() + size_t(block_count) * spectrum_map_bytes_per_block; }
};

// Reads and checks `path` (relative to the folder open as `dir_fd`, or AT_FDCWD) into
// `read`, and works out its figures. Never waits, never reads more than
// spectrum_file_max_bytes + 1 bytes. Returns read->status.
SpectrumReadStatus read_spectrum_file(int dir_fd, const char* path, int flags, SpectrumRead* read);
