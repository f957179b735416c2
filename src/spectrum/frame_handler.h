// The spectrometer frame handler: adopts the spectrum number, sends other numbers to side
// files, shows header text, stores, marks and plots data chunks.
#pragma once
#include <cstdint>

#include "capture/capture_scanner.h"

// 1 when the frame is counted, 0 otherwise.
int handle_spect_frame(const FrameView& frame);

// The plot operation the handler calls for each chunk it draws: plot_chunk, unless a test
// has put a recorder in its place (tests put plot_chunk back when they are done).
using ChunkPlotter = void (*)(const uint8_t* samples, uint16_t first_channel);
extern ChunkPlotter chunk_plotter;
