// The spectrum file's header bytes that the statistics write, and the check of a whole
// file image against its own header.
#include "format/spectrum_layout.h"

#include <algorithm>

namespace {

constexpr uint8_t cr = 0x0D, lf = 0x0A, nul = 0x00, ctrl_z = 0x1A;

// The header block of a spectrum without present chunks, whose statistics were never
// written: bytes 252 to 255 keep the reset's fill; byte 251 is the NUL that every header
// copy writes, or, when no header frame came, the fill like all of bytes 0 to 250.
bool header_as_left_without_statistics(const uint8_t* header)
{
    const uint8_t* end_of_figures = header + header_first_block_at;
    if (!std::all_of(header + header_copy_bytes + 1, end_of_figures, [](uint8_t b) { return b == header_fill; }))
        return false;
    if (header[header_copy_bytes] == nul) return true;
    return std::all_of(header, header + header_copy_bytes + 1, [](uint8_t b) { return b == header_fill; });
}

}  // namespace

void write_header_statistics(uint8_t* header, uint16_t average_x100, uint16_t stddev_x100, uint16_t complete_x100)
{
    header[header_text_end] = cr;
    header[header_text_end + 1] = lf;
    header[header_text_end + 2] = nul;
    header[header_text_end + 3] = ctrl_z;
    header[header_average_at] = rounded_figure_byte(average_x100);
    header[header_stddev_at] = rounded_figure_byte(stddev_x100);
    header[header_complete_at] = rounded_figure_byte(complete_x100);
}

int header_statistics_written(const uint8_t* header)
{
    return header[header_text_end] == cr && header[header_text_end + 1] == lf && header[header_text_end + 2] == nul &&
           header[header_text_end + 3] == ctrl_z;
}

SpectrumFileCheck check_spectrum_file(std::span<const uint8_t> image)
{
    if (image.size() < size_t(header_block_size)) return spectrum_file_too_short;
    const uint8_t* header = image.data();
    uint16_t blocks = spectrum_block_count(header[header_first_block_at], header[header_end_block_at]);
    if (image.size() != spectrum_file_bytes(blocks)) return spectrum_file_wrong_length;
    if (header_statistics_written(header)) return spectrum_file_valid;
    std::span<const uint8_t> map = image.subspan(header_block_size, size_t(blocks) * spectrum_map_bytes_per_block);
    if (std::any_of(map.begin(), map.end(), [](uint8_t b) { return b != 0; })) return spectrum_file_no_statistics;
    return header_as_left_without_statistics(header) ? spectrum_file_valid : spectrum_file_odd_header;
}
