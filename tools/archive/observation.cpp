// The header text an observation is named by.
#include "archive/observation.h"

// Cuts the stored header at its first NUL or at header_text_end, then strips every trailing CR and
// LF, leaving inner line ends alone.
std::string observation_header(const SxFile& file)
{
    if (file.header[0] == header_fill) return "";
    size_t length = 0;
    while (length < size_t(header_text_end) && file.header[length] != 0) ++length;
    while (length > 0 && (file.header[length - 1] == '\r' || file.header[length - 1] == '\n')) --length;
    return std::string(reinterpret_cast<const char*>(file.header), length);
}
