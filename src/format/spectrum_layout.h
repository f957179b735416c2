// The spectrum file (.sx<n>): the 258-byte header block, the presence map of the block
// range (2 bytes, 16 chunk bits, per block), then the range's blocks of 2048 samples, one
// byte per channel, 258 + 2050 x B bytes for B blocks. orbiplot builds the header block
// in its spectrum record and writes the file; sxtool reads, checks and writes such files.
//
// Header block: bytes 0 to 248 the header text (01h in every byte when no header frame
// came), 249 CR, 250 LF, 251 NUL, 252 ^Z, 253 to 255 the rounded average, standard
// deviation and percent complete, 256 the first block, 257 the end block (exclusive).
// The statistics write bytes 249 to 255; without a present chunk they are never written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int header_block_size = 258;
inline constexpr uint8_t header_fill = 0x01;        // every byte of the block after the reset
inline constexpr int header_copy_bytes = 251;       // a header frame's text fills bytes 0 to 250
inline constexpr int header_text_end = 249;         // CR LF NUL ^Z from here once the figures are in
inline constexpr int header_average_at = 253;
inline constexpr int header_stddev_at = 254;
inline constexpr int header_complete_at = 255;
inline constexpr int header_first_block_at = 256;
inline constexpr int header_end_block_at = 257;

inline constexpr uint32_t spectrum_chunk_bytes = 128;
inline constexpr uint32_t spectrum_chunks_per_block = 16;
inline constexpr uint32_t spectrum_block_bytes = spectrum_chunk_bytes * spectrum_chunks_per_block;
inline constexpr uint32_t spectrum_map_bytes_per_block = spectrum_chunks_per_block / 8;
// The widest range two header bytes can name: first block 0, end block 255.
inline constexpr uint16_t spectrum_max_blocks = 255;

// Blocks of a range: end - first, 0 when first is not below end.
constexpr uint16_t spectrum_block_count(uint16_t first_block, uint16_t end_block)
{
    return end_block > first_block ? uint16_t(end_block - first_block) : 0;
}

// Length of the file of a range of `blocks` blocks.
constexpr size_t spectrum_file_bytes(uint16_t blocks)
{
    return size_t(header_block_size) + size_t(blocks) * (spectrum_map_bytes_per_block + spectrum_block_bytes);
}
inline constexpr size_t spectrum_file_max_bytes = spectrum_file_bytes(spectrum_max_blocks);
static_assert(spectrum_file_max_bytes == 523008);

// A figure in hundredths to the nearest whole number, halves upward, as header bytes 253
// to 255 hold it.
constexpr uint8_t rounded_figure_byte(uint16_t figure_x100)
{
    return uint8_t(uint16_t(figure_x100 + 50) / 100);
}

// Writes header bytes 249 to 255: CR LF NUL ^Z and the figures (in hundredths) rounded.
void write_header_statistics(uint8_t* header, uint16_t average_x100, uint16_t stddev_x100, uint16_t complete_x100);

// 1 when header bytes 249 to 252 are the CR LF NUL ^Z that the statistics write.
int header_statistics_written(const uint8_t* header);

// What a file image is, by the rule sxtool applies to every file it reads.
enum SpectrumFileCheck {
    spectrum_file_valid,         // a spectrum file
    spectrum_file_too_short,     // shorter than the header block
    spectrum_file_wrong_length,  // not the length of its own block range
    spectrum_file_no_statistics, // chunks present, but bytes 249 to 252 not CR LF NUL ^Z
    spectrum_file_odd_header,    // no chunk present, and bytes 249 to 255 neither the
                                 // statistics' nor as they stand when none were written
};

// Checks a whole file image. Without statistics a file is valid only with bytes 251 to
// 255 as the reading leaves them: 252 to 255 the 01h fill, 251 the NUL behind the copied
// header text or, when no header frame came, the fill like all of bytes 0 to 250.
SpectrumFileCheck check_spectrum_file(std::span<const uint8_t> image);
