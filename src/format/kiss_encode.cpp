// The KISS encoder. It stands alone (no other unit of orbiplot is needed), so the tools
// link it by itself.
#include "format/kiss_encode.h"

namespace {

// Appends `b` escaped at `at`; false when it does not fit.
bool put_escaped(uint8_t b, std::span<uint8_t> out, size_t& at)
{
    bool special = b == FEND || b == FESC;
    if (at + (special ? 2 : 1) > out.size()) return false;
    if (special) {
        out[at++] = FESC;
        out[at++] = b == FEND ? TFEND : TFESC;
    } else {
        out[at++] = b;
    }
    return true;
}

}  // namespace

size_t kiss_encode(uint8_t command, std::span<const uint8_t> data, std::span<uint8_t> out)
{
    size_t at = 0;
    if (out.empty()) return 0;
    out[at++] = FEND;
    if (!put_escaped(command, out, at)) return 0;
    for (uint8_t b : data)
        if (!put_escaped(b, out, at)) return 0;
    if (at >= out.size()) return 0;
    out[at++] = FEND;
    return at;
}
