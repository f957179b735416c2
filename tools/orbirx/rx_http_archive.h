// The archive side of orbirx's web pages, the part that knows how an archive page, a
// spectrum's picture and a pass's spectrum figures are made: by sxtool (run as a process
// without a shell, found beside orbirx or on PATH as orbiplot is), each page kept by the
// sxtool run that made it and DIR's listing, so a page asked for again, by one browser or
// ten, while DIR is as it was, is not made again. Self-contained behind the calls below,
// under a lock of its own: the pages unit only asks it for bytes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/archive_names.h"

struct RxCachedPage {
    std::vector<std::string> args;            // the sxtool run that made it
    std::string listing;                      // the listing of DIR it was made from
    std::shared_ptr<const std::string> text;  // null while it is being made
    uint64_t used = 0;
};

struct RxArchive {
    std::string dir;     // DIR's absolute path
    std::string sxtool;  // the program drawing the archive; empty when there is none
    std::mutex lock;     // guards the rest
    std::condition_variable made;
    std::vector<RxCachedPage> pages;
    uint64_t uses = 0;
    std::string figures_key;   // what figures_text was worked out from
    std::string figures_text;  // the last pass's spectra, as sxtool info gives them
};

// Serves the archive of DIR at `dir` (absolute); finds sxtool.
void archive_reset(RxArchive& archive, const std::string& dir);
// Whether there is an sxtool to make the pages below.
bool archive_available(const RxArchive& archive);
// DIR's archive files, by name (empty when DIR cannot be read); `dir_fd` stays open.
std::vector<ArchiveFile> archive_listing(int dir_fd);

// /passes, or /spectrum/N with `spectrum` >= 0, while DIR holds `listing`. Null when sxtool failed.
std::shared_ptr<const std::string> archive_page(RxArchive& archive, int spectrum, const std::vector<ArchiveFile>& listing);
// The picture (PNG) of spectrum file `name` of DIR; false when it cannot be made.
bool archive_picture(RxArchive& archive, const std::string& name, std::string& png);
// The last pass's spectra: each .sx<n> beside `pass` with its exact figures and chunks,
// worked out again only when those files changed. Empty without sxtool.
std::string archive_pass_figures(RxArchive& archive, const std::string& pass, const std::vector<ArchiveFile>& listing);
