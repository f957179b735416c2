// DOS file services: the open modes the tool uses, read, write, seek to the start, close,
// and standard output. All files are binary. A plain failure (missing file, existing file
// on an exclusive create, a directory in the way) is returned as a failure, as DOS does;
// conditions DOS raises as critical errors go to the critical-error vector first
// (dos_critical.h), and its answer decides what the call returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Open operations give a handle (5 or more), or -1 when the open failed.
int dos_open_read(const char* path);
int dos_create_exclusive(const char* path);   // fails when the file exists
int dos_create_truncate(const char* path);    // creates, or empties an existing file
int dos_open_append(const char* path);        // creates when absent; every write goes to the end

// Reads up to `count` bytes: the number read, 0 at the end of the file, -1 when the read failed.
// A file still being written (see below) gives what it holds so far; at its current end the
// read sleeps until the file grows or the recording ends, and comes back with 0 early when
// a key is waiting, while dos_file_growing still says 1: the caller may answer the key and
// read again.
long dos_read(int handle, void* buffer, size_t count);
// Writes `count` bytes: the number written (fewer on a full disk), -1 when the write failed.
long dos_write(int handle, const void* data, size_t count);
// One piece of a record written with dos_write_pieces.
struct DosPiece {
    const void* data;
    size_t count;
};
// Writes the pieces in turn, as a dos_write of each would, and gives the bytes that reached
// the file. Up to 8 pieces reach the host as one write, so that on a file opened for
// appending they land together at its end even while other processes append to the same
// file. Only where that write stops short (a full disk, an error with its critical-error
// dialogue) do the remaining bytes go out piece by piece, as separate writes would.
long dos_write_pieces(int handle, std::span<const DosPiece> pieces);
// Positions the file at its start. 1 done, 0 failed.
int dos_seek_start(int handle);
// 1 closed, 0 not an open handle.
int dos_close(int handle);

// 1 when `path` names the very file open under `handle` (same device and inode), else 0.
int dos_same_file(int handle, const char* path);
// 1 when two open handles are the very same file (the identities they had when opened).
int dos_same_open_file(int handle, int other);

// --- A capture that a recorder is still writing ---
// ORBIPLOT_RECORDING=FD:PATH is set by a recorder that starts the tool on the file it is
// writing: FD is the read end of a pipe the tool inherits, PATH the file as the command
// line names it. After each append the recorder writes a byte to the pipe; it closes the
// pipe when the recording ends. While the pipe is open, a file opened for reading that is
// PATH (same device and inode) is growing: its reads wait at its current end.
inline constexpr const char* recording_variable = "ORBIPLOT_RECORDING";

// Takes the variable's text (nullptr when it is not set) and from then on owns the
// descriptor. 1 attached; 0 when the text is malformed or FD is not the read end of a
// pipe (the standard handles never are), and files are then read as ordinary files.
int dos_attach_recording(const char* text);

// 1 while the file open under `handle` is still being written, else 0.
int dos_file_growing(int handle);

// Standard output (DOS handle 1).
void dos_stdout_write(const void* data, size_t count);
void dos_stdout_text(const char* text);
[[gnu::format(printf, 1, 2)]] void dos_printf(const char* format, ...);

// Tests: collect standard output in `sink` instead of writing it (nullptr: write again).
void dos_capture_stdout(std::string* sink);

// The host side may route standard output elsewhere (the console of the live screen): the
// route sees each write first; true when it took the bytes, false when they are written
// to standard output as usual.
using StdoutRoute = bool (*)(const void* data, size_t count);
void dos_route_stdout(StdoutRoute route);

// Number of handles open now (tests check that nothing leaks).
int dos_open_handle_count();

// The file store the services use (file_store.h): nullptr for the host's file system.
// Starts a run as reset_dos_files does, then keeps the store until the next reset.
struct DosFileStore;
void dos_use_file_store(const DosFileStore* store);

// Start-of-run state: closes every handle and the recording's pipe, standard output
// written straight, files on the host's file system.
void reset_dos_files();
