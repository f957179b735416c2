// An observation is one spectrum number together with its header text: the satellite
// reuses its sixteen numbers every orbit, and the header frame (its text names the orbit
// and the exposure) tells one orbit's spectrum from the next. A spectrum file without a
// header frame joins an observation only where it comes from the same pass: the stations'
// shares of one pass, or passes of one orbit, the later beginning within the recorder's
// gap of the earlier's end. Everything that combines spectra (sxtool merge, the archive
// and its pages) goes by this rule; docs/files.md states it for the user.
#pragma once
#include <ctime>
#include <string>

#include "archive/sx_file.h"

// The recorder's default gap (orbirx --gap): passes closer than this are one orbit's.
inline constexpr time_t observation_gap_s = 120;

// The header text as stored: the bytes before the first NUL of bytes 0 to 248, a
// trailing line end dropped; "" when no header frame came (the 01h fill).
std::string observation_header(const SxFile& file);

// Whether two files with header texts `a` and `b` may be of one observation by their
// texts alone: a file without one ("") may join any, two texts must be equal.
inline bool headers_agree(const std::string& a, const std::string& b)
{
    return a.empty() || b.empty() || a == b;
}
