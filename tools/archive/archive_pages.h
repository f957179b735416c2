// The archive's web pages, made in the process that asks for them: `sxtool archive`
// writes them for any folder, orbirx --http serves them for its DIR. Files are found by
// the listing (archive_names.h), read with the bounded read and grouped by observation
// (archive_index.h); nothing else of the folder is looked at.
//
// Served (links "/"), the pages link each other by these routes: /passes?page=K (the
// table of passes), /pass/NAME.raw (a pass: its stations' shares and downloads),
// /spectrum/N (the observations of spectrum N), /NAME (a file of the folder),
// /NAME.sx<n>.png, .csv, .fits (a spectrum file's picture, CSV, FITS) and
// /merged/NAME.sx<n> with .png and .fits (the merge of the observation NAME.sx<n> is of).
// A page written for a folder (no links) links the folder's files by name and holds its
// pictures inside itself; its table holds each row's pass below it (without pictures),
// the row's time linking there (#STEM).
#pragma once
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_names.h"
#include "archive/archive_site.h"
#include "archive/sx_file.h"

inline constexpr size_t archive_page_passes = 100;  // rows of the table a page

// The archive files of the folder open as `dir_fd`. False when it cannot be read.
bool archive_list_folder(int dir_fd, std::vector<ArchiveFile>& entries);

// Page `page` (from 1; past the last: the last) of the table of passes, newest first.
std::string archive_index_page(const ArchiveSite& site, const ArchiveIndex& index, size_t page);
// The page of the pass `name` (pass-....raw, or the stem of spectrum files whose capture
// is not in the folder); "" when there is no such pass.
std::string archive_pass_page(const ArchiveSite& site, const ArchiveIndex& index, const std::string& name);
// What that page says of `pass`, as a section with the pass's stem as its id; with
// `pictures` its spectra's pictures.
std::string archive_pass_section(const ArchiveSite& site, const ArchiveIndex& index, const IndexedPass& pass,
                                 bool pictures);
// The observations of spectrum `number`, each apart with its merge.
std::string archive_spectrum_page(const ArchiveSite& site, const ArchiveIndex& index, int number);

// The merge of the observation that the pass's spectrum file `name` is of; sx_ok, or why not.
int archive_merge_observation(const ArchiveSite& site, const ArchiveIndex& index, const std::string& name,
                              SxFile& merged);
