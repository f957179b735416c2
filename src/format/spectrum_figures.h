// The statistics of a spectrum held anywhere (a file read back, a merge being built),
// worked out with the same integer algorithm as compute_statistics, but without the
// status line, the header block, the work buffer or the log record: a pure function, so
// the companion tools get the very figures orbiplot showed for the same samples.
#pragma once
#include <cstdint>

struct SpectrumFigures {
    uint16_t slot_count;      // chunk slots of the block range (16 per block)
    uint16_t present_chunks;  // slots whose presence bit is set
    uint16_t average_x100;    // mean sample value x 100
    uint16_t stddev_x100;     // standard deviation of the samples x 100
    uint16_t complete_x100;   // share of present slots x 100
};

// The running sums over the present chunks, in the order they are met.
struct SampleSums {
    uint16_t present_chunks;  // n: present slots summed so far
    uint64_t sample_sum;      // S: sum of their samples
    uint64_t quarter_sum;     // Q: sum of their squares divided by 4, rounded down
    uint32_t square_carry;    // q: the 0 to 3 carried over from the chunk before
};

// Adds one present chunk of 128 samples.
void add_chunk_to_sums(SampleSums* sums, const uint8_t* chunk);
// The figures from the sums of a range of `slot_count` slots. 1 when at least one chunk
// was summed; 0 when none was (then only slot_count and present_chunks are set).
int figures_from_sums(const SampleSums& sums, uint16_t slot_count, SpectrumFigures* figures);

// `presence_map` holds 2 bytes per block, `samples` 2048 bytes per block, for
// `block_count` blocks (at most 256). 1 when at least one slot was present and the
// figures were computed; 0 when none was (then only slot_count and present_chunks are set).
int compute_spectrum_figures(const uint8_t* presence_map, const uint8_t* samples, uint16_t block_count,
                             SpectrumFigures* figures);
