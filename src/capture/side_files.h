// Side files: frames copied unchanged, FEND to FEND, into files named after the capture.
#pragma once

#include "capture/capture_scanner.h"

// Appends the frame to the side file named by the working path with `pattern` and
// `number`. 1 written; 0 not (the reason was printed, or the frame has no closing FEND).
int append_side_file(const FrameView& frame, int number, const char* pattern);

// Start-of-run state: nothing known about any side-file name.
void reset_side_files();
