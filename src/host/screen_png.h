// The screen the monitor shows now as a PNG image, for any view that keeps or sends one
// (the end-of-file snapshot, a browser). The picture is composed from the device models
// alone: the adapter's framebuffer pixel for pixel in its graphics modes (through
// video_finished_pixels(), which changes nothing), its character cells drawn with the
// mode's font in its text modes, or, when the Hercules card drives the monitor, the card's
// page decoded from its ports and display memory.
#pragma once
#include <string>

// Appends the PNG of the screen as it stands to `png`. 1 done; 0 when there is no picture
// or the encoder failed (`png` is then as it was).
int encode_screen_png(std::string& png);
