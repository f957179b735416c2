// Statistics of a spectrum given as presence map and samples. The squared samples are
// summed per chunk and divided by 4 as each chunk ends, the 0 to 3 left over carried into
// the next chunk; the mean square is formed in two parts and the square root found bit by
// bit, exactly as the results chain does it, so that both give the same hundredths. The
// 64-bit intermediates equal 32-bit arithmetic wherever that does not overflow.
#include "format/spectrum_figures.h"

#include "format/spectrum_layout.h"

namespace {

constexpr uint32_t chunk_bytes = spectrum_chunk_bytes;
constexpr uint32_t chunks_per_block = spectrum_chunks_per_block;
constexpr uint16_t max_blocks = 256;

// Largest 16-bit s with s * s <= v; 0 for a negative v, which the rounding down of the
// mean square and the mean can give when the true variance is close to zero.
uint16_t bitwise_square_root(int64_t v)
{
    if (v <= 0) return 0;
    uint32_t s = 0;
    for (uint32_t b = 0x8000; b != 0; b >>= 1) {
        s |= b;
        if (uint64_t(s) * s > uint64_t(v)) s &= ~b;
    }
    return uint16_t(s);
}

}  // namespace

void add_chunk_to_sums(SampleSums* sums, const uint8_t* chunk)
{
    uint32_t q = sums->square_carry;
    uint64_t sum = sums->sample_sum;
    for (uint32_t i = 0; i < chunk_bytes; ++i) {
        uint32_t b = chunk[i];
        sum += b;
        q += b * b;
    }
    sums->sample_sum = sum;
    ++sums->present_chunks;
    sums->quarter_sum += q >> 2;
    sums->square_carry = q & 3;
}

int figures_from_sums(const SampleSums& sums, uint16_t slot_count, SpectrumFigures* figures)
{
    *figures = SpectrumFigures{slot_count, sums.present_chunks, 0, 0, 0};
    if (sums.present_chunks == 0 || slot_count == 0) return 0;
    uint64_t sample_count = uint64_t(sums.present_chunks) * 128;  // N
    uint64_t quarter_count = uint64_t(sums.present_chunks) * 32;  // D
    uint16_t average = uint16_t(sums.sample_sum * 100 / sample_count);
    // Two parts, as 32-bit arithmetic needs them; equal to Q x 10000 / D.
    uint64_t mean_square_x10000 = (sums.quarter_sum / quarter_count) * 10000 +
                                  ((sums.quarter_sum % quarter_count) * 10000) / quarter_count;
    int64_t variance_x10000 = int64_t(mean_square_x10000) - int64_t(uint32_t(average) * average);
    figures->average_x100 = average;
    figures->stddev_x100 = bitwise_square_root(variance_x10000);
    figures->complete_x100 = uint16_t(uint64_t(sums.present_chunks) * 10000 / slot_count);
    return 1;
}

int compute_spectrum_figures(const uint8_t* presence_map, const uint8_t* samples, uint16_t block_count,
                             SpectrumFigures* figures)
{
    if (block_count > max_blocks) block_count = max_blocks;
    uint32_t slot_count = uint32_t(block_count) * chunks_per_block;
    SampleSums sums{0, 0, 0, 0};
    for (uint32_t slot = 0; slot < slot_count; ++slot)
        if ((presence_map[slot / 8] >> (slot % 8)) & 1u) add_chunk_to_sums(&sums, samples + slot * chunk_bytes);
    return figures_from_sums(sums, uint16_t(slot_count), figures);
}
