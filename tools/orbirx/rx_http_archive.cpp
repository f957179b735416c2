// The archive pages in this process (rx_http_archive.h). The index is made outside the
// lock (it reads every spectrum file of DIR), by the first request of a new listing; the
// others of that listing wait for it. A picture, CSV or FITS is made for its request
// (a few milliseconds) unless the browser holds it already.
#include "rx_http_archive.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive_pages.h"
#include "archive/sx_csv.h"
#include "archive/sx_fits.h"
#include "archive/sx_picture.h"

namespace {

// The bound is kept by dropping finished pages only, so the list can pass 16 while more pages than
// that are being made.
constexpr size_t cached_pages = 16;

std::string listed_key(const ArchiveFile& file)
{
    return file.name + ":" + std::to_string(file.size) + ":" + std::to_string(file.modified.tv_sec) + "." +
           std::to_string(file.modified.tv_nsec) + "/";
}

// The quotes are part of the validator, as HTTP wants it. Two quotes, 16 hex digits and the
// terminator take 19 of the 24 bytes.
std::string etag_of(const std::string& what)
{
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : what) hash = (hash ^ c) * 1099511628211ull;
    char text[24];
    snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

ArchiveSite site_of(const RxArchive& archive, int dir_fd)
{
    ArchiveSite site;
    site.dir = archive.dir;
    site.dir_fd = dir_fd;
    std::string trimmed = archive.dir;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // The title is the last component of the path: "/data/passes/" is trimmed and gives "passes",
    // a path without a slash is taken whole, and "/" stays as it is.
    site.title = trimmed.substr(trimmed.rfind('/') == std::string::npos || trimmed == "/" ? 0 : trimmed.rfind('/') + 1);
    site.links.assign(1, '/');  // as "/" (GCC 12 at -O3 misreads the const char* assign: -Wrestrict)
    return site;
}

// The index of the listing `key`, made now or awaited. `hold` holds archive.lock.
std::shared_ptr<const ArchiveIndex> index_of(RxArchive& archive, std::unique_lock<std::mutex>& hold, int dir_fd,
                                             const std::vector<ArchiveFile>& listing, const std::string& key)
{
    while (archive.key == key && archive.building) archive.made.wait(hold);
    // The index is tested too because the key of an empty DIR is "", the same as the cleared key
    // after archive_reset: without the test a null index would be returned.
    if (archive.key == key && archive.index) return archive.index;
    // The key is claimed and `building` set before the lock is let go, so a second request of the
    // same listing waits above instead of reading every file again.
    archive.key = key;
    archive.index = nullptr;
    archive.pages.clear();
    archive.building = true;
    hold.unlock();
    auto index = std::make_shared<ArchiveIndex>();
    build_archive_index(dir_fd, listing, *index);
    hold.lock();
    // Another listing may have claimed the key meanwhile. Then `building` belongs to its maker and
    // must stay set; this index goes to its own caller only.
    if (archive.key == key) {
        archive.index = index;
        archive.building = false;
    }
    // Woken in either case, as index and page waiters share this condition and each tests its own
    // again.
    archive.made.notify_all();
    return index;
}

std::string make_page(const ArchiveSite& site, const ArchiveIndex& index, RxArchiveAsk ask, const std::string& name,
                      size_t page)
{
    // `page` means two things: the page of the index here, the number of the spectrum page in the
    // last case. A pass page goes by its name alone.
    if (ask == rx_ask_passes) return archive_index_page(site, index, page);
    if (ask == rx_ask_pass) return archive_pass_page(site, index, name);
    return archive_spectrum_page(site, index, int(page));
}

// A page kept for the index's listing, made now or awaited.
std::shared_ptr<const std::string> page_of(RxArchive& archive, std::unique_lock<std::mutex>& hold,
                                           const ArchiveSite& site, std::shared_ptr<const ArchiveIndex> index,
                                           RxArchiveAsk ask, const std::string& name, size_t page)
{
    const std::string id = std::to_string(int(ask)) + "/" + name + "/" + std::to_string(page);
    // Searched anew after every wait, since other threads add and erase entries while the lock is
    // free and an old iterator would dangle.
    auto find = [&]() {
        return std::find_if(archive.pages.begin(), archive.pages.end(), [&](const RxCachedPage& p) { return p.id == id; });
    };
    auto at = find();
    // An entry without text is being made by another thread. The wait ends when it is filled or
    // erased, or when a newer listing replaces the index.
    while (at != archive.pages.end() && !at->text && archive.index == index) {
        archive.made.wait(hold);
        at = find();
    }
    if (at != archive.pages.end() && at->text) {
        at->used = ++archive.uses;
        return at->text;
    }
    // A page of an index that is no longer the current one gets no entry of its own.
    const bool keep = archive.index == index;
    if (keep) {
        // The least recently used finished page goes. Entries still being made are passed over,
        // since their maker and those waiting look for them again.
        auto oldest = archive.pages.end();
        for (auto p = archive.pages.begin(); p != archive.pages.end(); ++p)
            if (p->text && (oldest == archive.pages.end() || p->used < oldest->used)) oldest = p;
        if (archive.pages.size() >= cached_pages && oldest != archive.pages.end()) archive.pages.erase(oldest);
        // The null text marks the page as in the making and has to be in place before the unlock,
        // or two requests would both make it.
        archive.pages.push_back(RxCachedPage{id, nullptr, 0});
    }
    hold.unlock();
    std::string text = make_page(site, *index, ask, name, page);
    // An empty text becomes a null body, which is never kept.
    auto made = text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
    hold.lock();
    at = find();
    if (at != archive.pages.end() && !at->text) {
        if (made) {
            at->text = made;
            at->used = ++archive.uses;
        } else {
            // With the entry gone, a waiter wakes, finds nothing and tries for itself instead of
            // waiting for good.
            archive.pages.erase(at);
        }
    }
    archive.made.notify_all();
    return made;
}

// A spectrum file's picture, CSV or FITS, or the merge of its observation in one of its forms.
std::shared_ptr<const std::string> derived(const ArchiveSite& site, const ArchiveIndex& index, RxArchiveAsk ask,
                                           const std::string& name, RxArchiveAnswer& answer)
{
    // Works without archive.lock, on an index nobody changes any more. A null result means the
    // file could not be read, merged, drawn or encoded; type and disposition may be set by then,
    // so the body alone tells success.
    SxFile file;
    std::string error, bytes;
    const bool merged = ask == rx_ask_merged || ask == rx_ask_merged_picture || ask == rx_ask_merged_fits;
    if (merged ? archive_merge_observation(site, index, name, file) != sx_ok
               : sx_read_file_at(site.dir_fd, name, spectrum_read_no_follow, name, file, error) != sx_ok)
        return nullptr;
    // The name must hold a dot, as substr from npos throws. "a.sx" splits into "a" and ".sx",
    // which makes the merged download "a-merged.sx".
    const std::string stem = name.substr(0, name.rfind('.'));
    const std::string suffix = name.substr(name.rfind('.'));
    bool ok = true;
    if (ask == rx_ask_picture || ask == rx_ask_merged_picture) {
        answer.type = "image/png";
        ok = sx_draw_png(file, bytes);
    } else if (ask == rx_ask_csv) {
        answer.type = "text/csv; charset=utf-8";
        answer.disposition = "attachment; filename=\"" + name + ".csv\"";
        bytes = sx_csv_text(file, false);
    } else if (ask == rx_ask_merged) {
        answer.type = "application/octet-stream";
        answer.disposition = "attachment; filename=\"" + stem + "-merged" + suffix + "\"";
        bytes = sx_file_image(file);
    } else {
        const Observation* observation = observation_of(index, name);
        SxFitsFacts facts;
        facts.number = archive_number(name, ".sx");
        facts.observed = archive_pass_time(merged && observation ? observation->files.front() : name);
        // A merge takes its time and origin from the observation's first file, for example "merge
        // of 3 passes from a.sx". Without an observation both fall back to the name asked for.
        facts.origin = merged && observation ? "merge of " + std::to_string(observation->files.size()) +
                                                   " passes from " + observation->files.front()
                                             : name;
        answer.type = "application/fits";
        answer.disposition = "attachment; filename=\"" + (merged ? stem + "-merged" + suffix : name) + ".fits\"";
        ok = sx_fits_image(file, facts, bytes, error);
    }
    return ok ? std::make_shared<const std::string>(std::move(bytes)) : nullptr;
}

// The figures are whole hundredths, split by division and remainder: 9705 prints as 97.05, the %02
// keeping the zero. The chunk count follows even when there are no figures.
std::string figures_text(const SxFile& file)
{
    char text[160];
    const SpectrumFigures& f = file.figures;
    if (file.has_figures)
        snprintf(text, sizeof text, " average %3d.%02d  stddev = %2d.%02d  percent complete = %3d.%02d\n",
                 f.average_x100 / 100, f.average_x100 % 100, f.stddev_x100 / 100, f.stddev_x100 % 100,
                 f.complete_x100 / 100, f.complete_x100 % 100);
    else
        snprintf(text, sizeof text, " none (no chunk present)\n");
    std::string out = text;
    snprintf(text, sizeof text, " %u of %u (%u.%02u percent complete)\n", unsigned(f.present_chunks),
             unsigned(f.slot_count), f.complete_x100 / 100u, f.complete_x100 % 100u);
    return out + text;
}

}  // namespace

void archive_reset(RxArchive& archive, const std::string& dir)
{
    // A build still under way finds its key gone when it comes back, and so does not store the
    // index of the old folder.
    std::lock_guard<std::mutex> hold(archive.lock);
    archive.dir = dir;
    archive.key.clear();
    archive.index = nullptr;
    archive.building = false;
    archive.pages.clear();
    archive.figures_key.clear();
    archive.figures_text.clear();
}

std::vector<ArchiveFile> archive_listing(int dir_fd)
{
    std::vector<ArchiveFile> names;
    list_archive(dir_fd, names);
    // archive_answer joins the keys in this order, so the same files must come in the same order
    // or validators and index would change for nothing.
    std::sort(names.begin(), names.end(), [](const ArchiveFile& a, const ArchiveFile& b) { return a.name < b.name; });
    return names;
}

std::string archive_file_etag(const ArchiveFile& file)
{
    return etag_of(listed_key(file));
}

RxArchiveAnswer archive_answer(RxArchive& archive, int dir_fd, const std::vector<ArchiveFile>& listing, RxArchiveAsk ask,
                               const std::string& name, size_t page, const char* if_none_match)
{
    RxArchiveAnswer answer;
    std::string key;
    for (const ArchiveFile& file : listing) key += listed_key(file);
    // A page or a merge depends on every file of DIR; a file's own picture, CSV and FITS on it alone.
    const bool whole = ask <= rx_ask_spectrum || ask >= rx_ask_merged;
    // `whole` leans on the order of RxArchiveAsk: pages up to rx_ask_spectrum, merges from
    // rx_ask_merged on, a single file's forms between. A new value has to go into the right range.
    std::string of = whole ? key : "";
    for (const ArchiveFile& file : listing)
        if (!whole && file.name == name) of = listed_key(file);
    // Form, name and page go in as well, so that a file's picture and its CSV never share a
    // validator.
    answer.etag = etag_of(std::to_string(int(ask)) + "/" + name + "/" + std::to_string(page) + "/" + of);
    // Settled before the lock and the index, so a browser that holds the current answer costs only
    // the hashing.
    if (if_none_match && answer.etag == if_none_match) {
        answer.not_modified = true;
        return answer;
    }
    const ArchiveSite site = site_of(archive, dir_fd);
    std::unique_lock<std::mutex> hold(archive.lock);
    std::shared_ptr<const ArchiveIndex> index = index_of(archive, hold, dir_fd, listing, key);
    if (ask <= rx_ask_spectrum) {
        answer.body = page_of(archive, hold, site, index, ask, name, page);
        return answer;
    }
    // Drawing and encoding run unlocked so that other requests go on; the shared pointer keeps
    // this index alive if a new listing replaces it.
    hold.unlock();
    answer.body = derived(site, *index, ask, name, answer);
    return answer;
}

std::string archive_pass_figures(RxArchive& archive, int dir_fd, const std::string& pass,
                                 const std::vector<ArchiveFile>& listing)
{
    if (pass.size() < 5) return "";
    // The pass name's last four characters give way to ".sx": "p1.abc" looks for names that begin
    // with "p1.sx". A name under five characters would leave no stem.
    std::string stem = pass.substr(0, pass.size() - 4) + ".sx";
    std::vector<std::string> names;
    // Starting from the pass name keeps passes without spectrum files apart, whose keys would
    // otherwise all be empty.
    std::string key = pass;
    for (const ArchiveFile& file : listing) {
        if (file.name.compare(0, stem.size(), stem) != 0 || archive_number(file.name, ".sx") < 0) continue;
        names.push_back(file.name);
        key += '/';
        key += listed_key(file);
    }
    {
        // Held for the comparison only; the files are read unlocked. Two callers may therefore do
        // the same work, and the later one's text stays. One pass is remembered at a time.
        std::lock_guard<std::mutex> hold(archive.lock);
        if (key == archive.figures_key) return archive.figures_text;
    }
    std::string text = names.empty() ? "no spectrum file (yet)" : "";
    for (const std::string& name : names) {
        SxFile file;
        std::string error;
        // A file that cannot be read adds no line, and the others still show.
        if (sx_read_file_at(dir_fd, name, spectrum_read_no_follow, name, file, error) == sx_ok)
            text += name + ":" + figures_text(file);
    }
    std::lock_guard<std::mutex> hold(archive.lock);
    archive.figures_key = key;
    archive.figures_text = text;
    return text;
}
