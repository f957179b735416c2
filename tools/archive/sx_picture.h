// The picture of a spectrum file: every channel on a labelled ångström axis, the missing
// chunks shaded, the header text above. `sxtool png` writes it; the archive pages serve it.
#pragma once
#include <string>

#include "archive/sx_file.h"

// The picture of `file` as PNG bytes; false when libpng failed.
bool sx_draw_png(const SxFile& file, std::string& bytes);
