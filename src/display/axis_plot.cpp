// Placeholder until the axis and plot land.
#include "display/axis_plot.h"

void draw_axis()
{
}

void plot_chunk(const uint8_t*, uint16_t)
{
}

int16_t value_to_channel(int16_t value)
{
    return static_cast<int16_t>((value - calibration_offset) / calibration_slope);
}
