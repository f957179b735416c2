// The KISS frame encoder: every byte that must be escaped (in the data and in the command
// byte), the bytes that look like escapes but are not, and output buffers of every size
// around the frame's length. The decoder's side of the same frames is frame_decode_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/frame_decode.h"
#include "format/kiss_encode.h"

namespace {

// Frames built by kiss_encode are compared byte for byte, tried in buffers too short for them, and
// read back by decode_information. Text literals become byte vectors here, and encode trims its
// buffer to the length returned, so a refused frame comes out as an empty vector.
std::vector<uint8_t> bytes_of(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> encode(uint8_t command, const std::string& data, size_t room)
{
    // The 0x55 filling shows up in the comparison if a byte within the returned length was never
    // written; no frame in the escape table contains 0x55.
    std::vector<uint8_t> in = bytes_of(data), out(room, 0x55);
    size_t length = kiss_encode(command, in, out);
    out.resize(length);
    return out;
}

}  // namespace

// Escaping must be done in one pass over the input. The data DB DC becomes DB DD DC, while a lone
// DC or DD passes unchanged.
TEST(KissEncode, EscapesFendAndFescWhereverTheyStand)
{
    struct Case {
        const char* name;
        uint8_t command;
        std::string data;
        std::string frame;
    };
    // Frames are given with their length because the command byte 00 would end a plain literal
    // after the first C0. Literals are split before a B, which would be read as a hex digit.
    const Case cases[] = {
        {"no data", 0x00, "", std::string("\xC0\x00\xC0", 3)},
        {"plain data unchanged", 0x00, "AB\x7F\xFF", std::string("\xC0\x00" "AB\x7F\xFF\xC0", 7)},
        {"FEND in the data", 0x00, "A\xC0" "B", std::string("\xC0\x00" "A\xDB\xDC" "B\xC0", 7)},
        {"FESC in the data", 0x00, "A\xDB" "B", std::string("\xC0\x00" "A\xDB\xDD" "B\xC0", 7)},
        {"TFEND and TFESC alone are data", 0x00, "\xDC\xDD", std::string("\xC0\x00\xDC\xDD\xC0", 5)},
        {"FESC TFEND in the data is two bytes of data", 0x00, "\xDB\xDC",
         std::string("\xC0\x00\xDB\xDD\xDC\xC0", 6)},
        {"FENDs in a row", 0x00, "\xC0\xC0", std::string("\xC0\x00\xDB\xDC\xDB\xDC\xC0", 7)},
        {"FEND and FESC at both ends", 0x00, "\xC0" "x" "\xDB", std::string("\xC0\x00\xDB\xDCx\xDB\xDD\xC0", 8)},
        {"port 5 in the command byte", 0x50, "A", std::string("\xC0\x50" "A\xC0", 4)},
        {"command byte C0h (port 12)", 0xC0, "A", std::string("\xC0\xDB\xDC" "A\xC0", 5)},
        {"command byte DBh", 0xDB, "", std::string("\xC0\xDB\xDD\xC0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.command, c.data, kiss_frame_max_bytes(c.data.size())), bytes_of(c.frame));
    }
}

// The result is all or nothing: the full length, or 0 when even one byte is lacking. AB needs C0
// 00 A B C0, so 5 bytes do and 4 give 0.
TEST(KissEncode, OutputShorterThanTheFrameGivesNoFrame)
{
    struct Case {
        const char* name;
        uint8_t command;
        std::string data;
        size_t room;
        size_t length;
    };
    // The last row shows the bound is reached exactly: two FENDs, a command byte escaped to 2 and
    // 300 data bytes escaped to 600 make 604.
    const Case cases[] = {
        {"no room at all", 0x00, "AB", 0, 0},
        {"room for the opening FEND only", 0x00, "AB", 1, 0},
        {"the closing FEND missing", 0x00, "AB", 4, 0},
        {"exactly the frame", 0x00, "AB", 5, 5},
        {"an escape cut in two", 0x00, "A\xC0", 4, 0},
        {"exactly the escaped frame", 0x00, "A\xC0", 6, 6},
        {"an escaped command byte cut in two", 0xC0, "", 2, 0},
        {"the largest frame in the largest bound", 0xDB, std::string(300, '\xC0'), kiss_frame_max_bytes(300),
         kiss_frame_max_bytes(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in = bytes_of(c.data), out(c.room);
        EXPECT_EQ(kiss_encode(c.command, in, out), c.length);
    }
}

TEST(KissEncode, TheDecoderReadsBackWhatWasEncoded)
{
    // An AX.25 UI frame to SPECT-3 from OSCAR whose information holds every byte value.
    std::string ax25 = std::string("\xA6\xA0\x8A\x86\xA8\x40\x66", 7) + std::string("\x9E\xA6\x86\x82\xA4\x40\x61", 7) +
                       "\x03\xF0";
    std::string information;
    for (int b = 0; b < 256; ++b) information.push_back(char(b));
    // Fitted to the decoder's buffer, so that the length and the whole text can be compared below.
    information.resize(information_buffer_size);
    std::vector<uint8_t> frame = encode(0x00, ax25 + information, kiss_frame_max_bytes(ax25.size() + 256));
    // Stops here on an empty frame, since frame.size() - 1 would wrap round to a huge index.
    ASSERT_FALSE(frame.empty());
    uint8_t decoded[information_buffer_size];
    int length = decode_information(decoded, FrameView{frame.data(), frame.size(), frame.size() - 1});
    // decoded starts uninitialised, so the length must hold before the whole buffer is read.
    ASSERT_EQ(length, int(information_buffer_size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), information_buffer_size), information);
}
