// A spectrum file's samples as CSV, as `sxtool csv` writes them and the archive pages
// serve them: the header row, then one row a channel of the present chunks (its number,
// its wavelength in ångströms with three decimals, its value), and with `mark_missing`
// the channels of missing chunks too, with an empty value.
#pragma once
#include <string>

#include "archive/sx_file.h"

std::string sx_csv_text(const SxFile& file, bool mark_missing);
