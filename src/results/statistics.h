// Average, standard deviation and completeness of the assembled spectrum, in integer
// hundredths; the statistics line; the work buffer shared by the results chain.
#pragma once
#include <cstdint>

inline constexpr int work_buffer_size = 2048;
extern uint8_t work_buffer[work_buffer_size];

extern uint16_t average_x100;
extern uint16_t stddev_x100;
extern uint16_t complete_x100;

// 1 when at least one chunk was present and the figures were computed, 0 when none was.
int compute_statistics();

void reset_statistics();
