// The archive's web pages, made in the process that asks for them: `sxtool archive`
// writes them for any folder, orbirx --http serves them for its DIR. Files are found by
// the listing (archive_names.h) and read with the bounded read; nothing else of the
// folder is looked at.
#pragma once
#include <string>
#include <vector>

#include "archive/archive_names.h"

struct ArchiveSite {
    std::string dir;    // the folder, as a path to open its files by
    std::string title;  // its last name: a served page says nothing of where it lies
    std::string links;  // what each link begins with ("/" when orbirx serves the page)
};

// The archive files of `dir`, newest first. False when the folder cannot be read.
bool archive_list_folder(const std::string& dir, std::vector<ArchiveFile>& entries);

std::string archive_index_page(const ArchiveSite& site, const std::vector<ArchiveFile>& entries);
std::string archive_spectrum_page(const ArchiveSite& site, const std::vector<ArchiveFile>& entries, int number);
