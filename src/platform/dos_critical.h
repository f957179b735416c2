// Critical errors of the DOS file services: how a failed host operation becomes a DOS
// critical error (error word, code, device header) for the installed 24h vector, and the
// fault injection that tests use.
#pragma once
#include <cstddef>

enum class DosOperation { open_read, create, open_append, read, write, seek, close, stdout_write };

// What the service does after a host failure.
enum class CriticalAction { fail, retry, ignore };

// Called by a file service whose host operation failed with `host_errno`. Raises a
// critical error through the installed vector when the condition is one DOS would raise
// (read-only medium, I/O error, device not ready); otherwise, and with no vector
// installed, the answer is fail. `path` may be nullptr (an operation on a handle).
CriticalAction dos_critical_error(int host_errno, DosOperation operation, const char* path);

// Fault injection: an injected errno for this operation on this path, or 0. The file
// services ask before every host operation.
int dos_injected_fault(DosOperation operation, const char* path);

void reset_dos_critical();
