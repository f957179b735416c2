// Average, standard deviation and completeness of the assembled spectrum, in integer
// hundredths, and the statistics line.
#pragma once
#include <cstdint>

#include "results/work_buffer.h"


extern uint16_t average_x100;   // mean sample value x 100, 0 to 25500
extern uint16_t stddev_x100;    // standard deviation of the samples x 100
extern uint16_t complete_x100;  // share of present chunk slots x 100, 0 to 10000

// Blocks of the block range: end_block - first_block, 0 when end_block is not above
// first_block (an inverted range has no length), at most 256 (what the presence map holds).
uint16_t range_block_count();

// Bytes of the sample store (store_paragraphs x 16); 0 when there is no store.
uint32_t store_size_bytes();

// 1 when at least one chunk was present and the figures were computed, 0 when none was.
// Shows the statistics line on row 24, writes header block bytes 249 to 255, leaves the
// line in work_buffer and appends the log record when logging is on.
int compute_statistics();

void reset_statistics();
