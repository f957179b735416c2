// The decoder against a reference written straight from the frame rules, one byte at a
// time: for many random frames rich in FENDs, FESCs, odd address bytes and UI/F0h, and
// for views of every short size, both give the same length and the same 256 bytes. This
// catches a fast path (words at a time, memchr, partial clearing) that parts from the
// rules at a word or stretch boundary.
#include <cstring>
#include <random>
#include <vector>

#include "capture/frame_decode.h"
#include "test_support.h"

namespace {

int reference_decode(uint8_t* out, const uint8_t* b, size_t size)
{
    memset(out, 0, 255);
    size_t i = 1;
    for (;; ++i) {
        if (i >= size || b[i] == FEND) return 0;
        if (b[i] & 1) break;
    }
    ++i;
    if (i + 1 >= size || b[i] != 0x03 || b[i + 1] != 0xF0) return 0;
    i += 2;
    int length = 0;
    while (i < size) {
        uint8_t c = b[i++];
        if (c == FEND) break;
        if (c == FESC) {
            if (i >= size || b[i] == FEND) {
                if (length < 256) out[length] = FESC;
                break;
            }
            uint8_t e = b[i++];
            c = e == TFEND ? FEND : e == TFESC ? FESC : e;
        }
        if (length < 256) out[length++] = c;
    }
    return length;
}

uint8_t random_byte(std::mt19937& random)
{
    static const uint8_t special[] = {FEND, FESC, TFEND, TFESC, 0x03, 0xF0, 0x61, 0x60, 0x01};
    unsigned r = random() % 16;
    return r < 9 ? special[r] : uint8_t(random());
}

}  // namespace

TEST(FrameDecodeReference, RandomFramesDecodeAsTheRulesSay)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        size_t size = 1 + random() % 600;
        std::vector<uint8_t> frame(size);
        frame[0] = FEND;
        // A plausible head most of the time: command, addresses, UI, F0.
        for (size_t k = 1; k < size; ++k) frame[k] = random() % 3 ? uint8_t(random() & 0xFE) : random_byte(random);
        if (size > 20 && random() % 2) {
            size_t end = 8 + 7 * (random() % 3);
            if (end + 2 < size) {
                frame[end] |= 1;
                frame[end + 1] = 0x03;
                frame[end + 2] = 0xF0;
                for (size_t k = end + 3; k < size; ++k) frame[k] = random_byte(random);
            }
        }
        uint8_t expected[256], got[256];
        memset(expected, 0xAA, sizeof expected);
        memset(got, 0xAA, sizeof got);
        int expected_length = reference_decode(expected, frame.data(), size);
        int got_length = decode_information(got, FrameView{frame.data(), size});
        ASSERT_EQ(got_length, expected_length) << "round " << round << " size " << size;
        ASSERT_EQ(memcmp(got, expected, 256), 0) << "round " << round << " size " << size;
        // The same with the closing FEND handed over, as the scanner does.
        const void* closing = size > 1 ? memchr(frame.data() + 1, FEND, size - 1) : nullptr;
        if (closing) {
            const size_t at = size_t(static_cast<const uint8_t*>(closing) - frame.data());
            memset(got, 0xAA, sizeof got);
            ASSERT_EQ(decode_information(got, FrameView{frame.data(), size, at}), expected_length) << round;
            ASSERT_EQ(memcmp(got, expected, 256), 0) << "round " << round << " with the closing FEND";
            // Read in place, a field's first bytes are the decoded ones.
            const size_t n = 1 + random() % 200;
            if (const uint8_t* field = information_in_place(FrameView{frame.data(), size, at}, n)) {
                ASSERT_GE(expected_length, int(n)) << round;
                ASSERT_EQ(memcmp(field, expected, n), 0) << "round " << round << " in place";
            }
        }
    }
}
