// Placeholder until the statistics land.
#include "results/statistics.h"

#include <cstring>

uint8_t work_buffer[work_buffer_size];
uint16_t average_x100 = 0;
uint16_t stddev_x100 = 0;
uint16_t complete_x100 = 0;

int compute_statistics()
{
    return 0;
}

void reset_statistics()
{
    memset(work_buffer, 0, sizeof work_buffer);
    average_x100 = stddev_x100 = complete_x100 = 0;
}
