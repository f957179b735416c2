// The wavelength axis (ticks and ångström labels) and the live plot of each chunk,
// over a scale of 5000 channels across the screen.
#pragma once
#include <cstdint>

#include "format/calibration.h"

inline constexpr int axis_channels = 5000;

void draw_axis();
// Draws the 128 samples of one chunk whose first sample is channel `first_channel`.
void plot_chunk(const uint8_t* samples, uint16_t first_channel);
int16_t value_to_channel(int16_t value);
