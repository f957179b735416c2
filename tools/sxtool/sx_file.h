// A spectrum file (.sx<n>) read whole into memory, checked against its own block range,
// and the pieces the commands share: the exit statuses, chunk presence, the missing
// chunks as ranges, the wavelength of a channel and the writing of a file. Only regular
// files of at most sx_largest_file_bytes are read, so memory stays bounded whatever name
// is given (a device, a FIFO, a huge sparse file).
//
// Layout: 258-byte header block (bytes 0 to 248 header text or 01h fill, 249 CR, 250 LF,
// 251 NUL, 252 ^Z, 253 to 255 the rounded average, stddev and percent complete, 256 the
// first block, 257 the end block), 2 x B bytes of presence map, B blocks of 2048 samples;
// B = end - first, 0 when first is not below end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Exit statuses of sxtool, one per kind of failure.
enum SxStatus {
    sx_ok = 0,             // done
    sx_usage = 1,          // bad command line
    sx_bad_input = 2,      // cannot read, not a regular file, too large, too short, inconsistent
                           // length, not a spectrum file
    sx_ranges_differ = 3,  // merge inputs of different block ranges
    sx_cannot_write = 4,   // output exists (without --force), is not a regular file, or cannot
                           // be written
};

inline constexpr uint32_t sx_block_bytes = 2048;
inline constexpr uint32_t sx_chunk_bytes = 128;
inline constexpr uint32_t sx_chunks_per_block = 16;
// Header block and 255 blocks (first 0, end 255: the widest range two bytes can name).
inline constexpr uint32_t sx_largest_file_bytes = 258 + 255 * (2 + sx_block_bytes);
static_assert(sx_largest_file_bytes == 523008);

struct SxFile {
    std::string path;              // the name it was read from
    uint8_t header[258];           // the header block as stored
    uint16_t first_block;          // byte 256
    uint16_t end_block;            // byte 257, exclusive
    uint16_t block_count;          // B
    std::vector<uint8_t> map;      // 2 x B bytes of presence map
    std::vector<uint8_t> samples;  // 2048 x B bytes, channel k at index k
};

// A range of missing chunk slots, first to last inclusive.
struct SxGap {
    uint32_t first_slot;
    uint32_t last_slot;
};

// Blocks of a range: end - first, 0 when first is not below end.
uint16_t sx_block_count(uint16_t first_block, uint16_t end_block);

// Reads and checks `path`. sx_ok, or sx_bad_input with a one-line reason in `error`
// (which names the file). Never waits: a FIFO without a writer is refused like any other
// name that is not a regular file.
int sx_read_file(const std::string& path, SxFile& file, std::string& error);

bool sx_chunk_present(const SxFile& file, uint32_t slot);
void sx_set_chunk(SxFile& file, uint32_t slot);
uint32_t sx_slot_count(const SxFile& file);
std::vector<SxGap> sx_missing_gaps(const SxFile& file);

// Wavelength in angstroms of channel `channel` (the axis calibration of orbiplot).
double sx_channel_angstroms(double channel);

// The header text made printable: "header not found" for the 01h fill, else the bytes up
// to the first NUL (at most 249), a trailing line end dropped, control bytes escaped.
std::string sx_printable_header(const SxFile& file);

// The whole file image: header, map, samples.
std::string sx_file_image(const SxFile& file);

// What kind of file `mode` is, for messages: "a directory", "a FIFO", ...
const char* sx_file_kind(unsigned mode);
