// The spectrometer frame handler: adopts the spectrum number, sends other numbers to side
// files, shows header text, stores, marks and plots data chunks.
#pragma once

#include "capture/capture_scanner.h"

// 1 when the frame is counted, 0 otherwise.
int handle_spect_frame(FrameView frame);
