// The work buffer the results chain shares: chunk copies while the statistics are summed,
// then the statistics line (which the log record takes from it), then block copies on
// their way into the spectrum file.
#pragma once
#include <cstdint>

inline constexpr int work_buffer_size = 2048;
extern uint8_t work_buffer[work_buffer_size];
