// The screen the monitor shows now as a PNG image, for any view that keeps or sends one
// (the end-of-file snapshot, a browser). The picture is composed from the device models
// alone: the adapter's framebuffer pixel for pixel in its graphics modes (through
// video_finished_pixels(), which changes nothing), its character cells drawn with the
// mode's font in its text modes, or, when the Hercules card drives the monitor, the card's
// page decoded from its ports and display memory.
#pragma once
#include <string>

// How the pixels are written. `rgb`: 8-bit RGB with libpng's default filters and
// compression, the form of the snapshot files, which stay the same bytes from build to
// build. `palette`: the screen's colours as a palette, each row less the one above, runs
// coded: the same pixels in a sixth of the encoding time (and, for a plot or a text
// screen, a smaller file), for a view that sends pictures while the screen changes (the
// screen feed).
enum class ScreenPngForm { rgb, palette };

// Appends the PNG of the screen as it stands to `png`. 1 done; 0 when there is no picture,
// libpng could not be opened (png_library_error() says why) or the encoder failed (`png`
// is then as it was).
int encode_screen_png(std::string& png, ScreenPngForm form = ScreenPngForm::rgb);
