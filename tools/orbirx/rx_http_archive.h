// The archive side of orbirx's web pages: the pages, pictures, CSV and FITS of DIR, made
// in this process by the archive library (tools/archive, as `sxtool archive` makes them;
// no process is started). DIR's index (its passes, spectra and observations) is made once
// for each listing of DIR and the pages made from it are kept while DIR is as it was, so
// a page asked for again, by one browser or ten, is not made again, and requests that
// come while it is being made wait for that one making. Every answer carries a validator
// (an ETag of what it was made from), so a browser's second visit is answered 304.
// Self-contained behind the calls below, under a lock of its own.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_names.h"

struct RxCachedPage {
    std::string id;                           // "passes?page=2", "pass/NAME", "spectrum/3"
    std::shared_ptr<const std::string> text;  // null while it is being made
    uint64_t used = 0;
};

struct RxArchive {
    std::string dir;   // DIR's absolute path
    std::mutex lock;   // guards the rest
    std::condition_variable made;
    std::string key;   // the listing the index and the pages are of
    std::shared_ptr<const ArchiveIndex> index;  // null while it is being made
    bool building = false;                      // the index of `key` is being made
    std::vector<RxCachedPage> pages;
    uint64_t uses = 0;
    std::string figures_key;   // what figures_text was worked out from
    std::string figures_text;  // the last pass's spectra: figures and chunks
};

// What the archive gives for a request: the bytes and their validator.
struct RxArchiveAnswer {
    std::shared_ptr<const std::string> body;  // null: there is no such thing (404)
    const char* type = "text/html; charset=utf-8";
    std::string etag;                         // quoted, as the ETag header carries it
    std::string disposition;                  // Content-Disposition of a download, when not empty
    bool not_modified = false;                // the browser's copy is this one: 304, no body
};

// What is asked of the archive.
enum RxArchiveAsk {
    rx_ask_passes,    // the table of passes, page `page`
    rx_ask_pass,      // the page of the pass `name`
    rx_ask_spectrum,  // the observations of spectrum `number`
    rx_ask_picture,   // the picture of spectrum file `name`
    rx_ask_csv,       // its CSV
    rx_ask_fits,      // its FITS
    rx_ask_merged,    // the merge of the observation `name` is of (.sx<n>)
    rx_ask_merged_picture,
    rx_ask_merged_fits,
};

// Serves the archive of DIR at `dir` (absolute).
void archive_reset(RxArchive& archive, const std::string& dir);
// DIR's archive files, by name (empty when DIR cannot be read); `dir_fd` stays open.
std::vector<ArchiveFile> archive_listing(int dir_fd);
// The ETag of a file of DIR as listed.
std::string archive_file_etag(const ArchiveFile& file);

// `ask` of DIR (open as `dir_fd`) while it holds `listing`; `if_none_match` is the
// request's If-None-Match (null when absent): when it names this answer's ETag, nothing
// is made and the answer is not_modified.
RxArchiveAnswer archive_answer(RxArchive& archive, int dir_fd, const std::vector<ArchiveFile>& listing, RxArchiveAsk ask,
                               const std::string& name, size_t page, const char* if_none_match);
// The last pass's spectra: each .sx<n> beside `pass` with its exact figures and chunks,
// worked out again only when those files changed.
std::string archive_pass_figures(RxArchive& archive, int dir_fd, const std::string& pass,
                                 const std::vector<ArchiveFile>& listing);
