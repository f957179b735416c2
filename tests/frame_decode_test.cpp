// Decoding of the information field: address skip over any number of repeaters, the UI
// and PID checks, KISS escapes, a FESC cut off by the closing FEND, and fields longer than
// the 256-byte buffer, which must never be written past.
#include <cstring>

#include "capture/frame_decode.h"
#include "capture_fixture.h"

namespace {

// The defaults 03h and F0h are the control and PID pair the decoder asks for, so a case that
// overrides either one expects length 0. Information goes in unescaped, since the synthesizer does
// the escaping.
std::string body_with(const std::string& information, uint8_t control = 0x03, uint8_t pid = 0xF0,
                      std::vector<std::string> repeaters = {})
{
    SynthFrame f;
    f.information = information;
    f.control = control;
    f.pid = pid;
    f.repeaters = std::move(repeaters);
    return synth_frame_body(f);
}

TEST(FrameDecode, InformationFieldsAndRefusals)
{
    // Only the last address carries the end mark (bit 0 of its final byte) at which the address
    // skip stops. The truncated case below uses an address without it, so the skip runs into the
    // closing FEND.
    std::string addresses = synth_address("SPECT", 3, false);
    addresses += synth_address("OSCAR", 0, true);
    struct Case {
        const char* name;
        std::string body;
        int length;
        std::string information;  // expected at the start of the buffer; zeros behind it
    };
    // Escapes are written out by hand here: A DB DC B DB DD is six bytes in the frame and decodes
    // to four, A C0 B DB. The literals are split because a hex escape swallows any hex digit that
    // follows, so "\xDCB" would be one escape. A FESC right before the closing FEND is stored but
    // not counted: length 2, yet DB stands at index 2.
    const Case cases[] = {
        {"plain field", body_with("ABC"), 3, "ABC"},
        {"empty field", body_with(""), 0, ""},
        {"two repeaters", body_with("ABC", 0x03, 0xF0, {"RELAY1", "RELAY2"}), 3, "ABC"},
        {"FESC TFEND and FESC TFESC", std::string(1, '\0') + addresses + "\x03\xF0" "A\xDB\xDC" "B\xDB\xDD", 4,
         "A\xC0" "B\xDB"},
        {"FESC before another byte", std::string(1, '\0') + addresses + "\x03\xF0\xDB\x41" "Z", 2, "AZ"},
        {"FESC before the closing FEND", std::string(1, '\0') + addresses + "\x03\xF0" "AB\xDB", 2,
         std::string("AB\xDB")},
        {"command byte with bit 0 set", std::string(1, '\x01') + addresses + "\x03\xF0" "ABC", 0, ""},
        {"I frame", body_with("ABC", 0x00), 0, ""},
        {"UI frame with PID CFh", body_with("ABC", 0x03, 0xCF), 0, ""},
        {"cut off inside the address field", std::string(1, '\0').append(synth_address("SPECT", 3, false)), 0, ""},
        {"cut off after the control byte", std::string(1, '\0') + addresses + "\x03", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.body);
        uint8_t buffer[256];
        // A non-zero fill shows that the decoder itself clears the buffer, for refused frames too.
        memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(decode_information(buffer, w.view), c.length);
        std::string expected = c.information;
        // The comparison stops at 255 bytes because the last byte of the buffer is not part of the
        // clearing.
        expected.resize(255, '\0');
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 255), expected);
    }
}

TEST(FrameDecode, CutOffFrameNeverReadsIntoTheNextFrame)
{
    // The destination ends the frame; the next frame's addresses must not be taken for ours.
    std::string next = body_with("NEXT");
    // If the skip ran past the C0, it would find the end mark in the second frame's addresses and
    // return 4, the length of "NEXT", instead of 0.
    std::string bytes(1, '\0');
    bytes += synth_address("SPECT", 3, false);
    bytes += '\xC0';
    bytes += next;
    Window w(bytes);
    uint8_t buffer[256];
    EXPECT_EQ(decode_information(buffer, w.view), 0);
}

TEST(FrameDecode, LongFieldsKeepTheirFirst256Bytes)
{
    struct Case {
        const char* name;
        size_t field_bytes;
        int length;
    };
    // From 257 bytes on, the returned length stays at 256 and the surplus is dropped.
    const Case cases[] = {{"255 bytes", 255, 255}, {"256 bytes", 256, 256}, {"257 bytes", 257, 256},
                          {"600 bytes", 600, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string field;
        // Values run from 1 to BFh, so neither C0h nor DBh occurs, and field bytes and decoded
        // bytes match one to one.
        for (size_t i = 0; i < c.field_bytes; ++i) field.push_back(char(i % 0xBF + 1));
        Window w(body_with(field));
        // Four bytes more than the decoder may fill, kept at EEh as guards.
        uint8_t buffer[260];
        memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(decode_information(buffer, w.view), c.length);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(c.length)), field.substr(0, size_t(c.length)));
        for (int i = 256; i < 260; ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the buffer at " << i;
    }
}

TEST(FrameDecode, EscapedSamplesOfTheSynthesizerDecodeToTheirValues)
{
    uint8_t samples[128];
    // Every sample needs an escape, so the 128 samples take 256 bytes in the frame; the expected
    // 132 is those 128 plus the 4 bytes ahead of them.
    for (int k = 0; k < 128; ++k) samples[k] = uint8_t(k % 2 ? 0xC0 : 0xDB);
    std::string information = synth_data_information(0x4008, 0, 4, samples);
    SynthFrame f;
    f.information = information;
    Window w(synth_frame_body(f));
    uint8_t buffer[256];
    EXPECT_EQ(decode_information(buffer, w.view), 132);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 132), information);
}

}  // namespace

TEST(FrameDecode, FieldsReadInPlaceOnlyWhenTheirBytesStandUnescaped)
{
    const std::string samples(132, 'S');
    struct Case {
        const char* name;
        std::string information;  // the field as it stands in the frame, escapes and all
        bool in_place;
    };
    // Only the first 132 bytes matter, so an escape right behind them does no harm. One at offset
    // 60 would show DB where the decoded field has C0, and 131 bytes are too few to hand out.
    const Case cases[] = {
        {"132 plain bytes", samples, true},
        {"an escape behind the 132", samples + "\xDB\xDC", true},
        {"an escape among them", samples.substr(0, 60) + "\xDB\xDC" + samples.substr(60), false},
        {"one byte short", samples.substr(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string addresses = synth_address("SPECT", 3, false) + synth_address("OSCAR", 0, true);
        // Assembled by hand, because body_with would escape the DB bytes again.
        std::string body = std::string(1, '\0') + addresses + "\x03\xF0" + c.information;
        Window w(body);
        // The opening FEND is at index 0 and the body starts at 1, so a body of 149 bytes puts the
        // closing FEND at 150.
        w.view.closing = 1 + body.size();  // as the scanner hands it over
        const uint8_t* field = information_in_place(w.view, 132);
        EXPECT_EQ(field != nullptr, c.in_place);
        uint8_t decoded[256];
        decode_information(decoded, w.view);
        if (field) {
            EXPECT_EQ(memcmp(field, decoded, 132), 0);
        }
    }
}
