// The files sxtool writes (a merged spectrum file, a picture) are made whole or not at
// all: written to a temporary file beside the final name and renamed onto it only once
// complete and closed. Only a regular file is ever replaced.
#pragma once
#include <string>

#include "archive/sx_file.h"
#include "sx_commands.h"

// Whether `out` may be written: sx_ok when no file of that name exists, or when it is a
// regular file and `replace` is set. Otherwise sx_cannot_write, with the reason (exists,
// not a regular file, cannot be looked at) on standard error.
int sx_check_output(const std::string& out, bool replace);

// Checks `out` as sx_check_output does, writes `bytes` to a new temporary file in the
// directory of `out` and renames it to `out`; when `replace` is false an existing `out` is
// never replaced, not even by a file that appears meanwhile. sx_ok, or sx_cannot_write
// with one line naming the file and the reason on standard error; on failure the
// temporary is removed and `out` is as it was.
int sx_write_output(const std::string& out, const std::string& bytes, bool replace);

// `bytes` to standard output, checked: sx_ok, or sx_cannot_write with the reason said.
int sx_write_stdout(const std::string& bytes);

// What a two-word command (png, fits) makes of a spectrum file: true with `bytes`, false
// with `error` (may stay empty).
using SxExport = bool (*)(const SxFile& file, const std::string& name, std::string& bytes, std::string& error);

// The two-word commands that turn a spectrum file IN into another file OUT: IN read and
// checked, `make` given it and its name, OUT written whole (or standard output for "-").
// `command` and `what` ("png", "the picture") are for the messages.
int sx_export_command(const SxRequest& request, const char* command, const char* what, SxExport make);
