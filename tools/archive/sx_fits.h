// A spectrum file as FITS, for the astronomers' tools (astropy, specutils, DS9-like
// viewers): the samples as a one-dimensional image with a linear wavelength axis from
// the calibration, the presence map as a mask extension (missing chunks are never read as
// zero light), the header text, block range and figures as keywords, and the observation
// time where it is known. Made in memory with cfitsio, so a caller writes it whole or
// serves it.
#pragma once
#include <ctime>
#include <string>

#include "archive/sx_file.h"

struct SxFitsFacts {
    int number = -1;        // the spectrum number, when the file's name tells it
    time_t observed = -1;   // the pass's start (its name), when known
    std::string origin;     // what the samples are: a file's name, or the merge of an observation
};

// The FITS file of `file` in `bytes`; false with `error` set when cfitsio failed.
bool sx_fits_image(const SxFile& file, const SxFitsFacts& facts, std::string& bytes, std::string& error);
