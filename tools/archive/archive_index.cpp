// The archive's index: the listing split into passes, their stations' captures and the
// spectrum files of each, and the observations by the rule of observation.h, found in
// the passes' order of time: a spectrum with header text joins the observation of its
// number and text; one without joins the observation of its pass (a station's share
// that has the header), or of the pass of its number just before it when that ended
// within the gap (one orbit heard as two passes), and is an observation of its own
// otherwise. A later pass of the orbit with the header names that observation.
#include "archive/archive_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "archive/observation.h"
#include "archive/sx_file.h"

namespace {

constexpr uint8_t fend = 0xC0, fesc = 0xDB, tfend = 0xDC, tfesc = 0xDD;
constexpr size_t tail_bytes = 4096;
// A pass over a station lasts some minutes: a capture without timestamp frames ended at
// its file's time, but no later than this after its start (a copy made later moves the
// file's time, never the pass).
constexpr time_t longest_pass_s = 30 * 60;

// The time of the last timestamp frame (KISS command 09h, 8 bytes of milliseconds since
// 1970) in the last bytes of the capture `name`; -1 when there is none.
time_t capture_end(int dir_fd, const std::string& name)
{
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info;
    std::vector<uint8_t> tail;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        off_t from = info.st_size > off_t(tail_bytes) ? info.st_size - off_t(tail_bytes) : 0;
        tail.resize(size_t(info.st_size - from));
        ssize_t got = pread(fd, tail.data(), tail.size(), from);
        tail.resize(got > 0 ? size_t(got) : 0);
    }
    close(fd);
    time_t last = -1;
    for (size_t at = 0; at + 1 < tail.size(); ++at) {
        if (tail[at] != fend || (tail[at + 1] & 0x0F) != 0x09) continue;
        uint64_t ms = 0;
        size_t length = 0, i = at + 2;
        for (; i < tail.size() && tail[i] != fend && length <= 8; ++i) {
            uint8_t b = tail[i];
            if (b == fesc && i + 1 < tail.size()) b = tail[++i] == tfend ? fend : tail[i] == tfesc ? fesc : tail[i];
            ms = ms << 8 | b;
            ++length;
        }
        if (length == 8 && i < tail.size()) last = time_t(ms / 1000);
    }
    return last;
}

void read_spectrum(int dir_fd, IndexedSpectrum& spectrum)
{
    SxFile file;
    std::string error;
    spectrum.readable = sx_read_file_at(dir_fd, spectrum.name, spectrum_read_no_follow, spectrum.name, file, error) == sx_ok;
    if (!spectrum.readable) return;
    spectrum.header = observation_header(file);
    spectrum.header_shown = sx_printable_header(file);
    spectrum.figures = file.figures;
    spectrum.has_figures = file.has_figures;
    spectrum.first_block = file.first_block;
    spectrum.end_block = file.end_block;
    spectrum.map = file.map;
}

bool newer(const IndexedPass& a, const IndexedPass& b)
{
    if (a.time != b.time) return a.time > b.time;
    if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
    return a.name > b.name;
}

// The header text a pass gives number `number`: its own file's, else a station's share's.
std::string pass_header(const IndexedPass& pass, const IndexedSpectrum& own, std::string& shown)
{
    shown = own.header_shown;
    if (!own.header.empty()) return own.header;
    for (const IndexedSpectrum& share : pass.shares) {
        if (share.number == own.number && !share.header.empty()) {
            shown = share.header_shown;
            return share.header;
        }
    }
    return "";
}

size_t find_observation(const ArchiveIndex& index, int number, const std::string& header)
{
    for (size_t o = 0; o < index.observations.size(); ++o)
        if (index.observations[o].number == number && index.observations[o].header == header) return o;
    return SIZE_MAX;
}

// Moves every pass of observation `from` into `to`; `from` is left empty.
void absorb(ArchiveIndex& index, size_t from, size_t to)
{
    for (size_t p : index.observations[from].passes) {
        index.observations[to].passes.push_back(p);
        for (IndexedSpectrum& s : index.passes[p].spectra)
            if (s.observation == from) s.observation = to;
    }
    index.observations[from].passes.clear();
}

void group_observations(ArchiveIndex& index)
{
    // Oldest first; per number the last pass seen and the observation it went to.
    std::vector<size_t> order(index.passes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = index.passes.size() - 1 - i;
    struct Last {
        time_t end = 0;
        size_t observation = SIZE_MAX;
    };
    Last last[16];
    for (size_t p : order) {
        IndexedPass& pass = index.passes[p];
        for (IndexedSpectrum& own : pass.spectra) {
            if (!own.readable) continue;
            std::string shown;
            std::string header = pass_header(pass, own, shown);
            Last& before = last[own.number];
            const bool same_orbit = before.observation != SIZE_MAX && pass.time - before.end <= observation_gap_s;
            size_t o = header.empty() ? SIZE_MAX : find_observation(index, own.number, header);
            if (header.empty() && same_orbit) {
                o = before.observation;
            } else if (!header.empty() && same_orbit && index.observations[before.observation].header.empty()) {
                // The orbit's earlier pass had no header: this one names its observation.
                if (o == SIZE_MAX) {
                    o = before.observation;
                    index.observations[o].header = header;
                    index.observations[o].header_shown = shown;
                } else {
                    absorb(index, before.observation, o);
                }
            }
            if (o == SIZE_MAX) {
                index.observations.push_back(Observation{own.number, header, shown, {}, {}});
                o = index.observations.size() - 1;
            }
            index.observations[o].passes.push_back(p);
            own.observation = o;
            before = Last{std::max(pass.end, pass.time), o};
        }
    }
    // Emptied observations go; the rest keep their passes newest first and files oldest first.
    std::vector<size_t> renumbered(index.observations.size(), SIZE_MAX);
    std::vector<Observation> kept;
    for (size_t o = 0; o < index.observations.size(); ++o) {
        if (index.observations[o].passes.empty()) continue;
        renumbered[o] = kept.size();
        kept.push_back(std::move(index.observations[o]));
    }
    for (IndexedPass& pass : index.passes)
        for (IndexedSpectrum& s : pass.spectra)
            if (s.observation != SIZE_MAX) s.observation = renumbered[s.observation];
    for (Observation& observation : kept) {
        std::sort(observation.passes.begin(), observation.passes.end());
        observation.passes.erase(std::unique(observation.passes.begin(), observation.passes.end()),
                                 observation.passes.end());
        for (auto p = observation.passes.rbegin(); p != observation.passes.rend(); ++p)
            for (const IndexedSpectrum& s : index.passes[*p].spectra)
                if (s.number == observation.number) observation.files.push_back(s.name);
    }
    index.observations = std::move(kept);
}

// Spectrum and side files whose capture is not in the folder (orbiplot was run on a
// capture of another name, or the capture went) are a row of their own under their stem,
// so that every spectrum of the folder is listed: timed by a pass's name where the stem
// is one, else by its oldest file.
void add_captureless(const std::vector<ArchiveFile>& listing, ArchiveIndex& index)
{
    std::map<std::string, size_t> by_stem;
    for (size_t p = 0; p < index.passes.size(); ++p) by_stem[index.passes[p].stem] = p;
    for (const ArchiveFile& file : listing) {
        if (archive_pass_name(file.name) || archive_number(file.name, ".sx") < 0) continue;
        const std::string stem = archive_stem(file.name).pass;
        if (stem.empty()) continue;
        auto [at, added] = by_stem.emplace(stem, index.passes.size());
        if (added) {
            IndexedPass pass;
            pass.name = pass.stem = stem;
            pass.capture = false;
            time_t named = archive_pass_time(stem);
            pass.time = pass.end = named >= 0 ? named : file.modified.tv_sec;
            pass.modified = file.modified;
            index.passes.push_back(std::move(pass));
        } else if (!index.passes[at->second].capture && archive_pass_time(stem) < 0) {
            IndexedPass& pass = index.passes[at->second];
            pass.time = pass.end = std::min(pass.time, file.modified.tv_sec);
        }
    }
}

}  // namespace

void build_archive_index(int dir_fd, const std::vector<ArchiveFile>& listing, ArchiveIndex& index)
{
    index = ArchiveIndex{};
    std::map<std::string, size_t> by_stem;
    for (const ArchiveFile& file : listing) {
        if (!archive_pass_name(file.name) || file.name.find('+') != std::string::npos) continue;
        IndexedPass pass;
        pass.name = file.name;
        pass.stem = file.name.substr(0, file.name.size() - 4);
        time_t named = archive_pass_time(file.name);
        pass.time = named >= 0 ? named : file.modified.tv_sec;
        time_t end = capture_end(dir_fd, file.name);
        pass.end = end >= 0 ? end : std::clamp(file.modified.tv_sec, pass.time, pass.time + longest_pass_s);
        pass.size = file.size;
        pass.modified = file.modified;
        index.passes.push_back(std::move(pass));
    }
    add_captureless(listing, index);
    std::sort(index.passes.begin(), index.passes.end(), newer);
    for (size_t p = 0; p < index.passes.size(); ++p) by_stem[index.passes[p].stem] = p;
    for (const ArchiveFile& file : listing) {
        ArchiveStem stem = archive_stem(file.name);
        auto found = by_stem.find(stem.pass);
        if (found == by_stem.end()) continue;
        IndexedPass& pass = index.passes[found->second];
        // NAME.sx<n> and the like: the dot after the stem begins the suffix.
        const size_t stem_length = stem.pass.size() + (stem.station.empty() ? 0 : stem.station.size() + 1);
        if (file.name.find('.', stem_length + 1) != std::string::npos) continue;
        int number = archive_number(file.name, ".sx");
        if (archive_pass_name(file.name) && !stem.station.empty()) {
            pass.stations.push_back(stem.station);
        } else if (number >= 0) {
            IndexedSpectrum spectrum;
            spectrum.name = file.name;
            spectrum.number = number;
            spectrum.station = stem.station;
            read_spectrum(dir_fd, spectrum);
            (stem.station.empty() ? pass.spectra : pass.shares).push_back(std::move(spectrum));
        } else if (stem.station.empty() && (archive_number(file.name, ".sp") >= 0 || archive_number(file.name, ".qx") >= 0)) {
            pass.sides.push_back(file.name);
        }
    }
    for (IndexedPass& pass : index.passes) {
        auto by_name = [](const IndexedSpectrum& a, const IndexedSpectrum& b) { return a.name < b.name; };
        std::sort(pass.spectra.begin(), pass.spectra.end(), by_name);
        std::sort(pass.shares.begin(), pass.shares.end(), by_name);
        std::sort(pass.stations.begin(), pass.stations.end());
        std::sort(pass.sides.begin(), pass.sides.end());
    }
    group_observations(index);
}

const IndexedPass* find_pass(const ArchiveIndex& index, const std::string& name)
{
    for (const IndexedPass& pass : index.passes)
        if (pass.name == name) return &pass;
    return nullptr;
}

const Observation* observation_of(const ArchiveIndex& index, const std::string& name)
{
    for (const IndexedPass& pass : index.passes)
        for (const IndexedSpectrum& s : pass.spectra)
            if (s.name == name && s.observation < index.observations.size()) return &index.observations[s.observation];
    return nullptr;
}
