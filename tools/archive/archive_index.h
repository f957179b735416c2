// An archive folder read once for its pages: the passes newest first, each with its
// time, its spectrum files and its stations' shares, and the observations the spectra
// belong to by the rule of observation.h. Made from a listing (archive_names.h); the
// spectrum files are read with the bounded read, a capture only at its end (its last
// timestamp frame tells when the pass ended).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archive/archive_names.h"
#include "format/spectrum_figures.h"

struct IndexedSpectrum {
    std::string name;          // NAME.sx<n> in the folder
    int number = 0;            // 0 to 15
    std::string station;       // "" for the pass's own capture
    bool readable = false;     // a valid spectrum file
    std::string header;        // observation_header: "" when no header frame came
    std::string header_shown;  // sx_printable_header
    SpectrumFigures figures{};
    bool has_figures = false;
    uint16_t first_block = 0, end_block = 0;
    std::vector<uint8_t> map;  // the presence map, 2 bytes a block
    size_t observation = SIZE_MAX;  // in ArchiveIndex::observations (the pass's own files)
};

struct IndexedPass {
    std::string name;                      // pass-....raw; the stem alone without a capture
    std::string stem;                      // without .raw
    bool capture = true;                   // false: spectrum files whose capture is not in the
                                           // folder (orbiplot run on a capture of another name)
    time_t time = 0;                       // from its name (its first byte or frame), else
                                           // its oldest file's time
    time_t end = 0;                        // its last timestamp frame, else its file's time
    off_t size = 0;
    struct timespec modified {};
    std::vector<std::string> stations;     // the stations' own captures of it
    std::vector<IndexedSpectrum> spectra;  // its own spectrum files, by number
    std::vector<IndexedSpectrum> shares;   // the stations' spectrum files
    std::vector<std::string> sides;        // .sp<n>, .qx<n>
};

struct Observation {
    int number = 0;
    std::string header;        // "" for spectra without a header frame (one pass or orbit)
    std::string header_shown;
    std::vector<size_t> passes;       // in ArchiveIndex::passes, newest first
    std::vector<std::string> files;   // the passes' own spectrum files, oldest first
};

struct ArchiveIndex {
    std::vector<IndexedPass> passes;  // newest first
    std::vector<Observation> observations;
};

// The index of the folder open as `dir_fd` from its `listing`.
void build_archive_index(int dir_fd, const std::vector<ArchiveFile>& listing, ArchiveIndex& index);

// The pass named `name` (pass-....raw), or null.
const IndexedPass* find_pass(const ArchiveIndex& index, const std::string& name);
// The observation holding the pass's own spectrum file `name`, or null.
const Observation* observation_of(const ArchiveIndex& index, const std::string& name);
