// Where the archive's pages are made from and how they link: the folder and the prefix
// of the links (archive_pages.h says what the links name).
#pragma once
#include <string>

struct ArchiveSite {
    std::string dir;    // the folder, as a path (messages only)
    int dir_fd = -1;    // the folder, open: every file is read relative to it, links not followed
    std::string title;  // its last name: a served page says nothing of where it lies
    std::string links;  // what each link begins with ("/" when orbirx serves the pages)
};
