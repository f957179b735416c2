// Critical errors of the DOS file services: how a failed host operation becomes a DOS
// critical error (error word, code, device header) for the installed 24h vector, and the
// fault injection that tests use.
//
// Which host errors are critical (everything else is a plain failure of the call):
//   read-only file system (EROFS) on a create or write  -> code 0 "write protect"
//   I/O error (EIO)                                     -> code 11 "read fault" / 10 "write fault"
//   no device or medium (ENXIO, ENODEV, ENOMEDIUM)      -> code 2 "drive not ready"
//   wrong medium (EMEDIUMTYPE)                          -> code 7 "unknown media type"
// A full disk (ENOSPC, EDQUOT, EFBIG) is never critical: the write comes back short.
// Standard output is the character device CON: any error on it except a full disk, a
// vanished reader (EPIPE) and a missing descriptor (EBADF) is a device error on CON, with
// the codes above and 12 "general failure" for the rest.
#pragma once
#include <cstddef>
#include <cstdint>

enum class DosOperation { open_read, create, open_append, read, write, seek, close, stdout_write };

// What the service does after a host failure.
enum class CriticalAction { fail, retry, ignore };

// Called by a file service whose host operation failed with `host_errno`. Raises a
// critical error through the installed vector when the condition is one DOS would raise
// (read-only medium, I/O error, device not ready); otherwise, and with no vector
// installed, the answer is fail. `path` may be nullptr (an operation on a handle).
// The vector's answer 1 is retry, 0 ignore, 3 fail (and anything else fail: the tool is
// never ended from here).
CriticalAction dos_critical_error(int host_errno, DosOperation operation, const char* path);

// What DOS hands to the critical-error vector for one failure.
struct CriticalErrorCall {
    uint16_t error_word;          // AH: bit 7 device error, bit 0 write, bits 1-2 area, 3-5 answers allowed; AL: drive
    uint16_t error_code;          // DOS critical-error code (0 write protect .. 15)
    uint8_t device_header[18];    // driver header: attribute word at 4, name (8 chars) at 10
};
// Builds the call for a host failure; 1 when the failure is critical, 0 when it is a
// plain failure (then `call` is left untouched).
int build_critical_error(int host_errno, DosOperation operation, const char* path, CriticalErrorCall* call);

// The drive a path names: "X:..." gives X (0 for A); any other path is on C: (2).
uint8_t dos_drive_of(const char* path);

// Fault injection: an injected errno for this operation on this path, or 0. The file
// services ask before every host operation.
int dos_injected_fault(DosOperation operation, const char* path);

// Makes the next `count` host operations of `operation` whose path contains `path_part`
// (nullptr: any path, standard output included) fail with `host_errno` before they reach
// the host. count 0: every time. 1 added, 0 when the table of faults is full.
int dos_inject_fault(DosOperation operation, const char* path_part, int host_errno, int count);

// Testing aid for runs of the binary: "operation:ERRNO:count[:path part]", several
// separated by ','. Operations: open, create, append, read, write, seek, close, stdout;
// ERRNO a name (EIO, EROFS, ENXIO, ENODEV, ENOMEDIUM, ENOSPC, ...) or a number.
// 1 applied; 0 refused, with a one-line reason in `error` and no fault added.
int parse_fault_settings(const char* text, char* error, size_t error_size);

// Start-of-run state: no injected faults.
void reset_dos_critical();
