// A spectrum file (.sx<n>) read whole into memory and checked by the rule of
// format/spectrum_layout.h (the read of format/spectrum_read.h), and the pieces sxtool's
// commands and the archive pages share: the exit statuses, chunk
// presence, the missing chunks as ranges, the printable header text. Only regular files
// of at most spectrum_file_max_bytes are read, so memory stays bounded whatever name is
// given (a device, a FIFO, a huge sparse file).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/spectrum_figures.h"
#include "format/spectrum_layout.h"
#include "format/spectrum_read.h"

// Exit statuses of sxtool, one per kind of failure.
enum SxStatus {
    sx_ok = 0,             // done
    sx_usage = 1,          // bad command line
    sx_bad_input = 2,      // cannot read, not a regular file, too large, too short, inconsistent
                           // length, not a spectrum file
    sx_ranges_differ = 3,  // merge inputs of different block ranges
    sx_cannot_write = 4,   // output exists (without --force), is not a regular file, or cannot
                           // be written
    sx_observations_differ = 5,  // merge inputs of different observations (without --any-observation)
};

struct SxFile {
    std::string path;                   // the name it was read from
    uint8_t header[header_block_size];  // the header block as stored
    uint16_t first_block;               // byte 256
    uint16_t end_block;                 // byte 257, exclusive
    uint16_t block_count;               // B
    std::vector<uint8_t> map;           // 2 x B bytes of presence map
    std::vector<uint8_t> samples;       // 2048 x B bytes, channel k at index k
    SpectrumFigures figures{};          // as orbiplot works them out, when has_figures
    bool has_figures = false;           // at least one chunk present
};

// A range of missing chunk slots, first to last inclusive.
struct SxGap {
    uint32_t first_slot;
    uint32_t last_slot;
};

// Reads and checks `path`. sx_ok, or sx_bad_input with a one-line reason in `error`
// (which names the file). Never waits: a FIFO without a writer is refused like any other
// name that is not a regular file.
int sx_read_file(const std::string& path, SxFile& file, std::string& error);
// The same for `name` in the folder open as `dir_fd` (flags of read_spectrum_file), named
// `path` in messages.
int sx_read_file_at(int dir_fd, const std::string& name, int flags, const std::string& path, SxFile& file,
                    std::string& error);

bool sx_chunk_present(const SxFile& file, uint32_t slot);
void sx_set_chunk(SxFile& file, uint32_t slot);
uint32_t sx_slot_count(const SxFile& file);
std::vector<SxGap> sx_missing_gaps(const SxFile& file);

// The header text made printable: "header not found" for the 01h fill, else the bytes up
// to the first NUL (at most 249), a trailing line end dropped, control bytes escaped.
std::string sx_printable_header(const SxFile& file);

// The whole file image: header, map, samples.
std::string sx_file_image(const SxFile& file);

// What kind of file `mode` is, for messages: "a directory", "a FIFO", ...
const char* sx_file_kind(unsigned mode);
