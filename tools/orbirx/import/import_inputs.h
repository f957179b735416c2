// Opening what the command line names: a file, a folder of them, a pipe, or "-" for
// standard input. Each file is read in the form given or, with format_auto, the form its
// content shows; whatever cannot be read is a fault of that input, and the rest goes on.
#pragma once
#include <span>
#include <string>

#include "import_frames.h"

// FORMAT of the command line: auto, csv, json, frames, kiss, pcap or hex.
bool parse_format(const std::string& text, ImportFormat& format);

// Reads INPUT `path`, the `number`th on the command line (frames that name no observer
// are observer input-NUMBER).
void import_input(ImportRun& run, const std::string& path, ImportFormat format, unsigned number);
// The same for a stream (standard input, a pipe) open as `fd`, read to its end under the
// name `name`: spooled into run.spool_dir_fd's file system when that is set.
void import_stream(ImportRun& run, int fd, const std::string& name, ImportFormat format, unsigned number);
// The same for bytes held in memory under the file name `name` (tests, the fuzzer).
void import_memory(ImportRun& run, const std::string& name, std::span<const uint8_t> bytes, ImportFormat format,
                   unsigned number);
