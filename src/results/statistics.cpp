// The statistics of one assembled spectrum: the mean, the standard deviation and the
// completeness, all integer fixed-point hundredths, with a bitwise integer square root.
//
// The squared samples are summed per chunk and divided by 4 as each chunk ends, the 0 to 3
// left over carried into the next chunk, so that the quarter sum equals the sum of all
// squares divided by 4. Up to 1315 present chunks no intermediate value exceeds 32 bits,
// so the 64-bit intermediates used here give exactly the figures of 32-bit arithmetic;
// above that they keep the figures exact where 32 bits would overflow.
#include "results/statistics.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "common/settings.h"
#include "display/text_output.h"
#include "format/spectrum_figures.h"
#include "format/spectrum_layout.h"
#include "results/log_record.h"
#include "spectrum/spectrum_record.h"

uint16_t average_x100 = 0;
uint16_t stddev_x100 = 0;
uint16_t complete_x100 = 0;

namespace {

constexpr uint32_t chunk_bytes = 128;

bool slot_present(uint32_t slot)
{
    return (spectrum.presence_map[slot / 8] >> (slot % 8)) & 1u;
}

// Each present chunk is copied into `chunk_copy` (the work buffer) and summed from there.
SampleSums sum_present_chunks(std::span<uint8_t> chunk_copy)
{
    SampleSums sums{0, 0, 0, 0};
    uint32_t slot_count = uint32_t(range_block_count()) * 16;
    uint32_t store_bytes = store_size_bytes();
    for (uint32_t slot = 0; slot < slot_count; ++slot) {
        if (!slot_present(slot)) continue;
        // Present chunks always lie inside the store; a bit that claimed otherwise must
        // not make us read behind it.
        if ((slot + 1) * chunk_bytes > store_bytes) continue;
        memcpy(chunk_copy.data(), spectrum.sample_store + slot * chunk_bytes, chunk_bytes);
        add_chunk_to_sums(&sums, chunk_copy.data());
    }
    return sums;
}

void compute_figures(const SampleSums& sums)
{
    SpectrumFigures figures;
    figures_from_sums(sums, uint16_t(range_block_count() * 16), &figures);
    average_x100 = figures.average_x100;
    stddev_x100 = figures.stddev_x100;
    complete_x100 = figures.complete_x100;
}

// Header bytes 249 to 255: the line end, the text end, Ctrl-Z and the rounded figures.
void write_header_figures()
{
    write_header_statistics(spectrum.header_block, average_x100, stddev_x100, complete_x100);
}

// Appends one formatted piece to the line in `line` and prints that piece alone.
void print_piece(std::span<uint8_t> line, size_t* length, const char* format, uint16_t figure_x100, const char* tail)
{
    // Formatted apart first: a figure is at most 655.35, so `text` always holds the
    // piece whole, and the line takes as much of it as it has room for.
    char text[48];
    int written = snprintf(text, sizeof text, format, int(figure_x100 / 100), int(figure_x100 % 100));
    if (written < 0) written = 0;
    char* piece = reinterpret_cast<char*>(line.data()) + *length;
    size_t room = line.size() - *length;
    size_t used = size_t(written) < room ? size_t(written) : room - 1;
    memcpy(piece, text, used);
    piece[used] = '\0';
    size_t tail_length = strlen(tail);
    if (used + tail_length < room) {
        memcpy(piece + used, tail, tail_length + 1);
        used += tail_length;
    }
    *length += used;
    print_text(piece);
}

// Shows the line on the status line and leaves it, zero-ended, in `line`. Its length.
size_t show_statistics_line(std::span<uint8_t> line)
{
    set_cursor(24, 0);
    size_t length = 0;
    print_piece(line, &length, "average %3d.%02d", average_x100, "  ");
    print_piece(line, &length, "stddev = %2d.%02d", stddev_x100, "  ");
    print_piece(line, &length, "percent complete = %3d.%02d", complete_x100, "");
    return length;
}

}  // namespace

uint16_t range_block_count()
{
    if (spectrum.end_block <= spectrum.first_block) return 0;
    uint16_t blocks = uint16_t(spectrum.end_block - spectrum.first_block);
    constexpr uint16_t map_blocks = presence_map_size / 2;
    return blocks < map_blocks ? blocks : map_blocks;
}

uint32_t store_size_bytes()
{
    return spectrum.sample_store ? uint32_t(spectrum.store_paragraphs) * 16 : 0;
}

int compute_statistics()
{
    SampleSums sums = sum_present_chunks(std::span(work_buffer));
    if (sums.present_chunks == 0) {
        set_cursor(24, 0);
        print_text("Shouldn't happen -- No pixels in spectrum!");
        return 0;
    }
    compute_figures(sums);
    write_header_figures();
    size_t line_length = show_statistics_line(std::span(work_buffer));
    // The line stays in the work buffer after the call, where the log record finds it.
    if (settings.log_enabled) append_log_record(std::span<const uint8_t>(work_buffer, line_length));
    return 1;
}

void reset_statistics()
{
    memset(work_buffer, 0, sizeof work_buffer);
    average_x100 = stddev_x100 = complete_x100 = 0;
}
