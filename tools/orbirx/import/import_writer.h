// The captures an import writes: KISS frames as gr-satellites writes them (a timestamp
// frame, command 09h with 8 bytes of big-endian milliseconds since 1970, before each data
// frame), into a file that has no name until it is whole. It is then linked under the
// first free name of its pass; a name whose file holds the very same bytes means the
// pass was imported before, and the new file is dropped. Nothing else is ever written
// into DIR, and a file that exists is never replaced.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/kiss_encode.h"

// FEND, the command byte, the body with FEND and FESC escaped, FEND, appended to `out`,
// by the shared encoder (src/format/kiss_encode.h).
void kiss_append_frame(std::vector<uint8_t>& out, uint8_t command, std::span<const uint8_t> body);
// The timestamp frame of `time_ms` alone (what a recorder writes before each frame it
// receives to keep its reception time).
void append_timestamp_frame(std::vector<uint8_t>& out, int64_t time_ms);
// The timestamp frame of `time_ms`, then the data frame.
void append_timestamped_frame(std::vector<uint8_t>& out, int64_t time_ms, std::span<const uint8_t> frame);

// One capture being written.
struct CaptureFile {
    int fd = -1;            // open for reading and writing, no name yet (or `temp_name`)
    std::string temp_name;  // the temporary's name in DIR where files without a name cannot be made
    uint64_t bytes = 0;     // written so far
    int error = 0;          // errno of the first write that failed, 0 while none did
};

// The writer of a run: DIR and the bytes on their way to the file being written.
struct PassWriter {
    int dir_fd = -1;               // DIR, open
    bool named_temporaries = false;  // the file system makes no unnamed files (found at the first try)
    bool no_empty_path_link = false; // linkat(AT_EMPTY_PATH) is refused to this process (found at the first try)
    std::vector<uint8_t> buffer;   // encoded frames not yet written
};

enum PublishResult {
    publish_written,    // linked under `name`
    publish_unchanged,  // `name` holds these bytes already; nothing written
    publish_refused,    // every name is taken by other bytes; nothing written
    publish_failed,     // a system call failed: `error` says which and why
};

void writer_reset(PassWriter& writer, int dir_fd);

// A new capture without a name. False with `error` when DIR does not take one.
bool capture_open(PassWriter& writer, CaptureFile& capture, std::string& error);
// Appends a timestamped frame (written out in pieces of 64 KB).
void capture_frame(PassWriter& writer, CaptureFile& capture, int64_t time_ms, std::span<const uint8_t> frame);
// Writes out what the buffer holds. False when any write of the capture failed.
bool capture_end(PassWriter& writer, CaptureFile& capture);
// Gives the capture the first of the names `name_of(1)` ... `name_of(variants)` that is
// free, unless one of them already holds the same bytes. The capture is closed.
PublishResult capture_publish(PassWriter& writer, CaptureFile& capture, const std::function<std::string(int)>& name_of,
                              int variants, std::string& name, std::string& error);
// Closes the capture, leaving nothing in DIR.
void capture_discard(PassWriter& writer, CaptureFile& capture);
