// What the file services' units share of the open handles (dos_files.cpp keeps them; the
// names and identities of files are dos_file_names.cpp's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <sys/types.h>

struct DosFileStore;

constexpr int first_handle = 5;       // 0 to 4 are DOS's standard handles
constexpr int max_handles = 20;       // FILES=20
// The read-ahead starts on a page. The kernel's copy into a buffer that starts a few bytes
// past a page, as an ordinary allocation does, while the file's pages start on one, runs
// about five times slower on some processors (each load waits on the store just made 4 KiB
// below it), and was the biggest part of a text-mode scan's time.
constexpr std::align_val_t read_buffer_alignment{4096};

struct AlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, read_buffer_alignment); }
};

struct OpenFile {
    int fd = -1;                          // host descriptor; -1 when the slot is free
    std::string path;                     // as given to the open, for critical-error reports
    std::unique_ptr<uint8_t[], AlignedDelete> buffer;  // read-ahead of read-only handles
    size_t buffered = 0;                  // bytes in buffer
    size_t consumed = 0;                  // bytes of them already handed out
    bool fresh = true;                    // no host read since the open or the last seek
    bool regular = false;                 // a regular file: its reads come short only at its end
    bool at_start = true;                 // a regular file at offset 0: no host read or write since the open or seek
    bool ended = false;                   // a regular file's host read came short: its end, until a seek
    dev_t device = 0;                     // identity of the file when it was opened
    ino_t inode = 0;
    bool growing = false;                 // the recording's file: reads wait at its end (cleared at close)
    int read_error = 0;                   // the first reason a read lost bytes, 0 when none did
    std::string temporary;                // dos_create_beside: the name written under until the commit
    bool unnamed = false;                 // dos_create_beside: a file with no name until the commit
};

// The open file of `handle`; null when it is not an open handle.
OpenFile* dos_lookup(int handle);
// The slot of handle first_handle + i (open or free).
OpenFile& dos_handle_slot(int i);
const DosFileStore& dos_store();
void dos_set_last_error(int err);
// Creates `host_path` exclusively for writing, as the open of `path` (the name the fault
// injection and the critical-error dialogue know); the handle, or -1. With `unnamed`, a
// file without a name in `path`'s folder where the store can make one (then the handle's
// `unnamed` is set), else `host_path` as without.
int dos_open_created(const char* path, const char* host_path, bool unnamed = false);
