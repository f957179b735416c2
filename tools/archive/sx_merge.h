// Merging receptions of one spectrum (two passes, two stations) into one spectrum file:
// the presence map is the union, a chunk held by several files comes from the first of
// them (or the last), and only files of one observation are merged (observation.h)
// unless asked otherwise. Memory holds the merge and one input at a time, however many
// files are named. `sxtool merge` writes the result; the archive pages show it.
#pragma once
#include <fcntl.h>

#include <string>
#include <vector>

#include "archive/sx_file.h"

struct SxMergeOptions {
    bool prefer_last = false;      // a chunk held by several files comes from the last
    bool any_observation = false;  // merge files of different observations too
    int dir_fd = AT_FDCWD;         // the inputs' names are relative to this folder
    int read_flags = 0;            // of read_spectrum_file (spectrum_read_no_follow)
};

// What a merge found worth saying (a chunk whose samples differ between files, a refused
// input), one line each as sxtool prints it on standard error.
using SxMergeNotes = std::vector<std::string>;

// Every input read and checked, in order: the block ranges must agree and the inputs
// must be of one observation. `header_source` is the first file with header text, else
// the first file. sx_ok, or the status of the first refusal with its line in `notes`.
int sx_merge_check(const std::vector<std::string>& inputs, const SxMergeOptions& options, size_t& header_source,
                   SxMergeNotes& notes);

// The inputs (checked) folded into `merged`; differing chunks are noted.
int sx_merge_fold(const std::vector<std::string>& inputs, const SxMergeOptions& options, size_t header_source,
                  SxFile& merged, SxMergeNotes& notes);

// Both steps.
int sx_merge_files(const std::vector<std::string>& inputs, const SxMergeOptions& options, SxFile& merged,
                   SxMergeNotes& notes);
