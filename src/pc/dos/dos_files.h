// DOS file services: the open modes the tool uses, read, write, seek to the start, close;
// with them come the capture still being written (dos_growth.h) and standard output and
// error (dos_stdout.h). All files are binary. A plain failure (missing file, existing file
// on an exclusive create, a directory in the way) is returned as a failure, as DOS does;
// conditions DOS raises as critical errors go to the critical-error vector first
// (dos_critical.h), and its answer decides what the call returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "pc/dos/dos_growth.h"
#include "pc/dos/dos_stdout.h"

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
// dialogue) do the remaining bytes go out piece by piece, as separate writes would; with
// `stop_at_short`, as a writer that stops at its first short write would: the pieces
// behind the first that came short are not written.
long dos_write_pieces(int handle, std::span<const DosPiece> pieces, bool stop_at_short = false);
// Positions the file at its start. 1 done, 0 failed.
int dos_seek_start(int handle);
// 1 closed, 0 not an open handle.
int dos_close(int handle);

// --- Why a call failed ---
// The host's reason (an errno value) for the newest call that failed, came back short
// (ENOSPC for a full disk) or went on after an ignored critical error; 0 when none has
// since the reset. Like DOS's extended error, it is read right after the call.
int dos_last_error();
// The first reason a read of `handle` lost bytes (the read failed, or an error in it was
// ignored); 0 while every read gave what the file holds. A retried read that then
// succeeded lost nothing.
int dos_read_error(int handle);

// --- A file made whole or not at all ---
// 1 when `path` names anything (a file, a directory, a device).
int dos_exists(const char* path);
// Creates a new file for writing that takes `path`'s name at dos_commit: one without a
// name in `path`'s folder, or where the store cannot make one, a file beside `path` under
// a temporary name (`path`.<process>.part); the handle is `path`'s for the fault injection
// and the critical-error dialogue.
// Where `path` names a device or a pipe, which no rename can replace, that is opened
// itself as dos_create_truncate does; a directory fails (EISDIR). `found_absent`: the
// caller has just found nothing of that name (dos_exists 0), and it is not looked at
// again (anything made there since makes the commit find the name taken). The handle, or
// -1 as dos_create_exclusive gives it.
int dos_create_beside(const char* path, bool found_absent = false);
// Closes a handle of dos_create_beside and gives the file its final name, replacing a
// file of that name only when `replace` is 1. 1 done; 0 not (the close failed, or the
// name could not be given: with `replace` 0 because something of that name exists), and
// then the file made is removed and the final name left as it was.
int dos_commit(int handle, int replace);
// Closes a handle of dos_create_beside and removes its file; the final name is untouched.
void dos_discard(int handle);

// 1 when `path` names the very file open under `handle` (same device and inode), else 0.
int dos_same_file(int handle, const char* path);
// 1 when two open handles are the very same file (the identities they had when opened).
int dos_same_open_file(int handle, int other);

// 1 while the file open under `handle` is still being written, else 0.
int dos_file_growing(int handle);

// Number of handles open now (tests check that nothing leaks).
int dos_open_handle_count();

// The file store the services use (file_store.h): nullptr for the host's file system.
// Starts a run as reset_dos_files does, then keeps the store until the next reset.
struct DosFileStore;
void dos_use_file_store(const DosFileStore* store);

// Start-of-run state: closes every handle and releases the growth source, standard output
// written straight, files on the host's file system.
void reset_dos_files();
