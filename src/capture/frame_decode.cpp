// Decoding of a frame's information field. The address skip relies on AX.25's
// address-extension bit: the field ends with the first byte whose bit 0 is 1. The KISS
// command byte of a data frame has bit 0 clear, so the skip passes over it as well.
// Fields longer than the 256-byte buffer keep their first 256 bytes; the rest is dropped.
#include "capture/frame_decode.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t ui_control = 0x03;
constexpr uint8_t no_layer3_pid = 0xF0;
// The buffer is cleared up to its last byte but one, which only a 256-byte field writes.
constexpr size_t cleared_bytes = information_buffer_size - 1;

// Offset of the byte that ends the address field: the first byte after the opening FEND
// whose bit 0 is 1; 0 when a FEND or the end of the view comes first. Eight bytes are
// looked at together while eight remain, then one at a time.
size_t skip_to_address_end(const uint8_t* b, size_t size)
{
    constexpr uint64_t low_bits = 0x0101010101010101u;
    constexpr uint64_t high_bits = 0x8080808080808080u;
    size_t i = 1;
    if constexpr (std::endian::native == std::endian::little)
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        memcpy(&word, b + i, 8);
        // Bit 7 of a byte of `fend` is set exactly where that byte is C0h (the exact
        // test, with no carry between bytes); bit 0 of `odd` where bit 0 is set.
        const uint64_t x = word ^ (low_bits * FEND);
        const uint64_t fend = ~(((x & ~high_bits) + ~high_bits) | x) & high_bits;
        const uint64_t odd = word & low_bits;
        const uint64_t hit = (fend >> 7) | odd;
        if (hit) {
            // Little-endian: the lowest set bit is the first byte. A FEND there ends it.
            const size_t at = i + size_t(__builtin_ctzll(hit)) / 8;
            return b[at] == FEND ? 0 : at;
        }
    }
    for (; i < size; ++i) {
        if (b[i] == FEND) return 0;
        if (b[i] & 1) return i;
    }
    return 0;
}

// Offset of the information field (behind the address field, UI control and no-layer-3
// PID); 0 for a frame that has none.
size_t information_start(const uint8_t* b, size_t size)
{
    size_t i = skip_to_address_end(b, size);
    if (i == 0) return 0;
    ++i;
    if (i + 1 >= size || b[i] != ui_control || b[i + 1] != no_layer3_pid) return 0;
    return i + 2;
}

// The clear of the buffer, written out as one 16-byte store per block: the compiler makes
// a loop of them, or a memset of a size it cannot see aligned, into a string store.
typedef uint8_t Block __attribute__((vector_size(16)));
constexpr Block zero_block = {};
static_assert(cleared_bytes > 16);

template <size_t... Blocks>
inline void clear_blocks(uint8_t* destination, std::index_sequence<Blocks...>)
{
    (memcpy(destination + 16 * Blocks, &zero_block, 16), ...);
}

// The unescaped field into `destination` (cleared before): its length.
int copy_information(uint8_t* destination, const FrameView& frame)
{
    const uint8_t* b = frame.bytes;
    const size_t size = frame.size;

    size_t i = information_start(b, size);
    if (i == 0) return 0;

    // The field ends at the closing FEND; the stretches between escapes are copied whole.
    // The closing FEND lies behind the address field, control and PID (none of them is a
    // FEND), so the scanner's closing FEND, when it gives one, is the field's end.
    const uint8_t* closing = frame.closing ? b + frame.closing
                                           : static_cast<const uint8_t*>(memchr(b + i, FEND, size - i));
    const size_t end = closing ? size_t(closing - b) : size;
    size_t length = 0;
    while (i < end) {
        const uint8_t* escape = static_cast<const uint8_t*>(memchr(b + i, FESC, end - i));
        const size_t plain = (escape ? size_t(escape - b) : end) - i;
        const size_t room = information_buffer_size - length;
        const size_t take = plain < room ? plain : room;
        memcpy(destination + length, b + i, take);
        length += take;
        i += plain;
        if (!escape) break;
        ++i;
        // A FESC cut off by the closing FEND stands in the buffer but is not counted.
        if (i >= end) {
            if (length < information_buffer_size) destination[length] = FESC;
            break;
        }
        uint8_t escaped = b[i++];
        uint8_t c = escaped == TFEND ? FEND : escaped == TFESC ? FESC : escaped;
        if (length < information_buffer_size) destination[length++] = c;
    }
    return int(length);
}

}  // namespace

const uint8_t* information_in_place(const FrameView& frame, size_t bytes)
{
    const size_t i = information_start(frame.bytes, frame.size);
    if (i == 0 || frame.closing < i || frame.closing - i < bytes) return nullptr;
    if (memchr(frame.bytes + i, FESC, bytes)) return nullptr;
    return frame.bytes + i;
}

int decode_information(uint8_t* destination, const FrameView& frame)
{
    // The buffer is cleared before the field is copied in. A clear of a fixed size is a few
    // vector stores; clearing only what the field leaves (a length known at run time) was a
    // string store, whose start-up cost more than the whole clear.
    clear_blocks(destination, std::make_index_sequence<cleared_bytes / 16>{});
    memcpy(destination + cleared_bytes - 16, &zero_block, 16);
    return copy_information(destination, frame);
}
