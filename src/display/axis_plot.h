// The wavelength axis (ticks and ångström labels) and the live plot of each chunk,
// over a scale of 5000 channels across the screen.
#pragma once
#include <cstdint>

// Calibration: a value v in ångströms lies at channel (v - offset) / slope.
inline constexpr double calibration_offset = 168.7815738;
inline constexpr double calibration_slope = 2.171551913;
inline constexpr int axis_channels = 5000;

void draw_axis();
// Draws the 128 samples of one chunk whose first sample is channel `first_channel`.
void plot_chunk(const uint8_t* samples, uint16_t first_channel);
int16_t value_to_channel(int16_t value);
