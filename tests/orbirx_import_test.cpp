// orbirx import in-process: the times and hex of the text forms, the detection of every
// form by its content, each reader on small images of the layouts real files have (and
// their faults, named by line or byte), the order by reception time, the split at the
// gap, copies found across forms, safe station names, the writer's names for a pass
// (new, unchanged, next variant, refused), the round trip of a written capture through
// the KISS reader, the command line and the summary lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "import_command_line.h"
#include "import_inputs.h"
#include "import_passes.h"
#include "import_readers.h"
#include "rx_summary.h"
#include "import_writer.h"
#include "rx_recorder.h"
#include "import_test_support.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

// A classic pcap: little-endian microseconds, or big-endian nanoseconds.
std::string pcap(uint32_t linktype, const std::vector<std::pair<int64_t, std::string>>& packets, bool big = false)
{
    // The flag picks the byte order and the unit of the fraction together. The readers get neither
    // from the test: they must tell both from the magic number at the start of the image.
    auto u32 = [&](uint64_t v) { return big ? be(v, 4) : le(v, 4); };
    // The global header is 24 bytes: magic 4, version 2 + 2, then four words of 4 with the link
    // type last, at byte 20. Offsets in the pcap tests below count from this layout.
    std::string out = u32(big ? 0xA1B23C4D : 0xA1B2C3D4) + (big ? be(2, 2) + be(4, 2) : le(2, 2) + le(4, 2)) + u32(0) +
                      u32(0) + u32(65535) + u32(linktype);
    for (const auto& [ms, data] : packets) {
        // Milliseconds are scaled to the unit the magic announces: 250 ms becomes 250000
        // microseconds or 250000000 nanoseconds. The times must not be negative, as the remainder
        // would wrap in the unsigned cast.
        uint64_t fraction = big ? static_cast<uint64_t>(ms % 1000) * 1000000 : static_cast<uint64_t>(ms % 1000) * 1000;
        // The record header is 16 bytes: seconds, fraction, captured length, original length. The
        // two lengths are equal here; a test that wants a frame captured in part patches the
        // second one afterwards.
        out += u32(static_cast<uint64_t>(ms / 1000)) + u32(fraction) + u32(data.size()) + u32(data.size()) + data;
    }
    return out;
}

// Wraps a body as a little-endian pcapng block. The total length stands before and after the body
// and counts the type and both length words, hence the 12.
std::string pcapng_block(uint32_t type, const std::string& body)
{
    // Blocks are padded to a multiple of four: a body of 5 bytes gets 3 zeros. The outer remainder
    // makes a body of 8 get none, where 4 - 0 alone would add 4.
    std::string padded = body + std::string((4 - body.size() % 4) % 4, '\0');
    return le(type, 4) + le(padded.size() + 12, 4) + padded + le(padded.size() + 12, 4);
}

// One frame as a test wants to see it: the bytes are owned, and the observer is a name instead of
// the index an ImportFrame carries, so it can be compared without the run.
struct Expected {
    int64_t time_ms;
    std::string frame;
    std::string observer;
};

// Feeds images from memory into one ImportRun. Frames and faults add up over several read() calls
// in a test, so expected lists and logs cover all reads since the last reset.
class ImportReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        import_run_reset(run);
        // Set after the reset, here and wherever a test resets the run again. The faults are still
        // gathered in run.fault_log, which the tests compare.
        run.messages = nullptr;
    }
    void TearDown() override { import_run_reset(run); }
    // Callers pass temporaries as bytes and ask for the frames later, so the run must not depend
    // on the image after this call. The number names the observer when the input gives no station:
    // 1 yields "input-1".
    void read(const std::string& name, const std::string& bytes, ImportFormat format = format_auto, unsigned number = 1)
    {
        import_memory(run, name, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), format, number);
    }
    // Lists the frames in the order the readers stored them, which is not sorted by time across
    // inputs; order_frames does that separately.
    std::vector<Expected> frames()
    {
        std::vector<Expected> out;
        std::vector<uint8_t> buffer;
        for (const ImportFrame& f : run.frames) {
            // The buffer is shared by all turns of the loop and the result may lie in it, so the
            // bytes are copied into a string before the next frame is fetched.
            auto bytes = frame_bytes(run, f, buffer);
            out.push_back(Expected{f.time_ms, std::string(bytes.begin(), bytes.end()), run.observers[f.observer]});
        }
        return out;
    }
    ImportRun run;
};

void expect_frames(const std::vector<Expected>& expected, const std::vector<Expected>& actual)
{
    // A fatal assertion, because the loop indexes both lists by the expected size. It leaves this
    // helper only: the calling test goes on with its next check.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].time_ms, actual[i].time_ms);
        // Compared as hex so that a failure prints readable bytes instead of control characters.
        EXPECT_EQ(hex_of(expected[i].frame), hex_of(actual[i].frame));
        EXPECT_EQ(expected[i].observer, actual[i].observer);
    }
}

// parse_utc returns how many characters it took, 0 for a time it refuses. The count lets a caller
// go on behind the time, so the cases pin it as well as the value.
TEST(ImportTime, ParsesTheTimesOfTheExports)
{
    struct Case {
        const char* text;
        size_t taken;
        int64_t time_ms;
        // Selects dashes between hours, minutes and seconds. It has to be asked for: the last case
        // has the same dashes without the flag and is refused.
        bool dashed = false;
    };
    // Offsets are subtracted to reach UTC: 11:53:03+02:00 and 08:23:03-0130 both give 09:53:03.
    // Digits past the milliseconds are cut, so .123456 adds 123, and .25 adds 250. The file name's
    // time takes 19 characters and leaves its "_0" to the caller.
    const Case cases[] = {
        {"2024-03-10 09:53:03", 19, t_095303},
        {"2024-03-10T09:53:03Z", 20, t_095303},
        {"2024-03-10t09:53:03.25z", 23, t_095303 + 250},
        {"2024-03-10T09:53:03.123456Z", 27, t_095303 + 123},
        {"2024-03-10T11:53:03+02:00", 25, t_095303},
        {"2024-03-10T08:23:03-0130", 24, t_095303},
        {"2024-03-10T09-53-03_0", 19, t_095303, true},      // a frame file's name
        {"2024-02-29 00:00:00", 19, 1709164800000},           // a leap day
        {"1970-01-01 00:00:00", 19, 0},
        {"2023-02-29 00:00:00", 0, 0},                        // no such day
        {"2024-13-10 09:53:03", 0, 0},
        {"2024-03-10 24:00:00", 0, 0},
        {"2024-03-10 09:53", 0, 0},
        {"1969-12-31 23:59:59", 0, 0},
        {"2024-03-10 09:53:03.", 0, 0},                       // a point without digits
        {"2024-03-10T09-53-03", 0, 0},                        // dashes where colons belong
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t t = -1;
        EXPECT_EQ(c.taken, parse_utc(c.text, t, c.dashed));
        // The value is compared only for an accepted time; what t holds after a refusal is not
        // fixed here.
        if (c.taken) {
            EXPECT_EQ(c.time_ms, t);
        }
    }
    EXPECT_EQ("2024-03-10T09:53:03.250Z", format_utc(t_095303 + 250));
    // Needs division that rounds down: -1 ms is millisecond 999 of the second before 1970.
    // Rounding toward zero would give second 0 with a fraction of -1.
    EXPECT_EQ("1969-12-31T23:59:59.999Z", format_utc(-1));
    EXPECT_FALSE(format_utc(INT64_MIN).empty());  // nonsense times from a capture never overflow
}

// decode_hex answers with an empty string on success and with the words of the fault otherwise.
// Columns count from 1 in the text as given: in "A6A0ZZ" the first Z is column 5.
TEST(ImportHex, DecodesOrSaysWhere)
{
    struct Case {
        const char* text;
        const char* bytes;  // hex of the result, or the fault
    };
    const Case cases[] = {
        {"A6a08A", "A6A08A"},
        {"a6 a0\t8a", "A6A08A"},
        {"0123456789abcdefABCDEF0123456789", "0123456789ABCDEFABCDEF0123456789"},  // past the eight-byte steps
        {"A6A0 8", "an odd number of hex digits (5)"},
        {"A6A08", "an odd number of hex digits (5)"},
        {"A6 A 08A", "an odd number of hex digits (6)"},
        {"A6A0ZZ", "'Z' is not a hex digit (column 5)"},
        {"A6A08G", "'G' is not a hex digit (column 6)"},
        {"0123456789abcdef0123x56789abcdef", "'x' is not a hex digit (column 21)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> out;
        size_t at = 0;
        std::string why = decode_hex(c.text, out, at);
        // Bytes and fault share one column of the table: a refusal where bytes were expected, or
        // the reverse, fails with the message or the hex in view.
        EXPECT_EQ(c.bytes, why.empty() ? hex_of(std::string(out.begin(), out.end())) : why);
    }
}

// The detection gets the bytes and no file name, so every case must be told by content alone.
// format_auto as the answer means that no form was recognised.
TEST(ImportDetect, TellsTheFormsApartByContent)
{
    std::string frame = ax25("\x01\x02");
    struct Case {
        const char* name;
        std::string bytes;
        ImportFormat format;
    };
    // A time followed by '|' is CSV, one followed by a blank is hex. A line with month 13 is still
    // CSV, so that the reader can name the faulty line. The pcap images hold no packet: their
    // header is enough. The address field of a raw frame runs up to the first byte with bit 0 set,
    // so the case with repeaters has 21 address bytes, ending in 61h.
    const Case cases[] = {
        {"csv", "2024-03-10 09:53:03|A6A0||X\n", format_csv},
        {"csv with a header", "time|frame|observer\n2024-03-10 09:53:03|A6A0||X\n", format_csv},
        {"csv with a wrong time", "2024-13-10 09:53:03|A6A0\n", format_csv},
        {"json array", " [{\"frame\": \"A6\"}]", format_json},
        {"json lines", "\xEF\xBB\xBF{\"frame\": \"A6\"}\n", format_json},
        {"hex with times", "2024-03-10T09:53:03Z A6A0\n", format_hex},
        {"hex after a comment", "# pass 1\n\nA6 A0 8A\n", format_hex},
        {"kiss", kiss(0x09, be(t_095303, 8)) + kiss(0, frame), format_kiss},
        {"pcap", pcap(202, {}), format_pcap},
        {"pcap big-endian", pcap(3, {}, true), format_pcap},
        {"pcapng", pcapng_block(0x0A0D0D0A, le(0x1A2B3C4D, 4) + le(1, 2) + le(0, 2) + le(~0ull, 8)), format_pcap},
        {"a raw frame", frame, format_frames},
        {"a frame with repeaters", "\xA6\xA0\x8A\x86\xA8\x40\x66\x9E\xA6\x86\x82\xA4\x40\x60\xA4\x8A\xA0\x8E\x40\x40\x61\x03\xF0"s, format_frames},
        {"a picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, format_auto},
        {"prose", "Dear station,\nhere are the frames.\n", format_auto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format, detect_format(std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())));
    }
}

// The network's CSV lists the newest first: frames of the same second come out in the
// order they were received, not in the order of the lines.
TEST_F(ImportReaders, CsvNewestFirst)
{
    std::string a = ax25("a"), b = ax25("b"), c = ax25("c");
    // The station is the last field: fourth in the first line, fifth in the last. The middle line
    // leaves it empty and gets the input's own name. The lines also mix CR LF ends, an empty line
    // and lower-case hex, none of which is a fault.
    read("export.csv", "2024-03-10 09:53:04|" + hex_of(c) + "||Station_22-KO04hr\r\n" +
                           "2024-03-10 09:53:03|" + hex_of(b, false) + "|\r\n" +
                           "\r\n"
                           "2024-03-10 09:53:03|" + hex_of(a) + "|decoded|x|W1AW\r\n");
    // The lines are taken from the bottom up: a stands below b with the same second, so it comes
    // out first.
    expect_frames({{t_095303, a, "W1AW"}, {t_095303, b, "input-1"}, {t_095303 + 1000, c, "Station_22-KO04hr"}}, frames());
    EXPECT_EQ("", run.fault_log);
}

// One reader's worth of faults a line each; the good lines around them are kept.
TEST_F(ImportReaders, CsvFaultsNameTheLine)
{
    std::string good = "2024-03-10 09:53:03|" + hex_of(ax25("ok")) + "\n";
    read("bad.csv", "timestamp|frame\n" + good + "2024-03-10 09:53:03 A6A0\n2024-03-10 9:53:03|A6A0\n"
                    "2024-03-10 09:53:03|A6A\n2024-03-10 09:53:03||X\n2024-03-10 09:53:03|A6Q0\n" + good);
    EXPECT_EQ(2u, run.frames.size());
    // The column counts within the hex field and not within the line: Q is the third character of
    // A6Q0.
    EXPECT_EQ("orbirx import: bad.csv:3: no '|' after the time\n"
              "orbirx import: bad.csv:4: the time \"2024-03-10 9:53:03\" does not parse (YYYY-MM-DD HH:MM:SS)\n"
              "orbirx import: bad.csv:5: an odd number of hex digits (3)\n"
              "orbirx import: bad.csv:6: no frame after the time\n"
              "orbirx import: bad.csv:7: 'Q' is not a hex digit (column 3)\n",
              run.fault_log);
    EXPECT_EQ(5u, run.faults);
}

// A flood of bad lines is told ten times, then counted.
TEST_F(ImportReaders, FaultsToldTenTimesAnInput)
{
    std::string lines;
    for (int i = 0; i < 25; ++i) lines += "2024-03-10 09:53:03|XY\n";
    read("flood.csv", lines);
    // The counter goes on when the telling stops: 25 faults, 10 told, and the closing line speaks
    // of the other 15.
    EXPECT_EQ(25u, run.faults);
    EXPECT_NE(std::string::npos, run.fault_log.find("flood.csv:10: 'X'"));
    EXPECT_EQ(std::string::npos, run.fault_log.find("flood.csv:11:"));
    EXPECT_NE(std::string::npos, run.fault_log.find("flood.csv: 15 more faults passed over"));
}

// The same two objects in three wrappings must give the same frames: a bare array, a page with the
// objects under "results", and one object a line.
TEST_F(ImportReaders, JsonLayouts)
{
    std::string a = ax25("a"), b = ax25("b");
    std::string object_a = "{\"sat_id\": \"X\", \"timestamp\": \"2024-03-10T09:53:03Z\", \"frame\": \"" + hex_of(a) +
                           "\", \"observer\": \"Est\\u00e9ban-\\\"q\\\"\", \"decoded\": {\"n\": [1, 2.5e3, true, null]}}";
    // The frame stands before its timestamp here, so an object can be judged only at its end.
    // 11:53:04.5+02:00 is 09:53:04.5 UTC, 1500 ms after t_095303.
    std::string object_b = "{\"frame\":\"" + hex_of(b) + "\",\"timestamp\":\"2024-03-10T11:53:04.5+02:00\"}";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"array", "[" + object_a + ",\n" + object_b + "]"},
        {"paged", "{\"count\": 2, \"next\": null, \"results\": [" + object_a + "," + object_b + "]}"},
        {"lines", object_a + "\n" + object_b + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once a case. Without this reset the frames of
        // the earlier layouts would be counted again.
        import_run_reset(run);
        run.messages = nullptr;
        read("api.json", c.text);
        // The literal is split after \xA9 because a hex escape takes every hex digit that follows,
        // and the b and a of "ban" are hex digits.
        expect_frames({{t_095303, a, "Est\xC3\xA9" "ban-\"q\""}, {t_095303 + 1500, b, "input-1"}}, frames());
        EXPECT_EQ("", run.fault_log);
    }
}

// A syntax fault costs its line: the objects of the lines after it are read.
TEST_F(ImportReaders, JsonFaults)
{
    std::string good = "{\"timestamp\": \"2024-03-10T09:53:03Z\", \"frame\": \"" + hex_of(ax25("g")) + "\"}\n";
    read("api.json", good + "{\"timestamp\": \"2024-03-10T09:53:03Z\" \"frame\": \"A6\"}\n" + good +
                         "{\"frame\": \"A6A0\"}\n{\"timestamp\": \"noon\", \"frame\": \"A6A0\"}\n"
                         "{\"timestamp\": \"2024-03-10T09:53:03Z\", \"frame\": \"A\\u0036\"}\n"
                         "{\"timestamp\": \"2024-03-10T09:53:03Z\", \"frame\": \"A6A\n" + good);
    EXPECT_EQ(3u, run.frames.size());
    EXPECT_EQ("orbirx import: api.json:2 (byte 122): ',' or '}' expected\n"
              "orbirx import: api.json:4 (byte 222): a frame without a \"timestamp\"\n"
              "orbirx import: api.json:5 (byte 240): the timestamp \"noon\" does not parse (ISO 8601)\n"
              "orbirx import: api.json:6 (byte 279): an escape inside the frame's hex\n"
              "orbirx import: api.json:7 (byte 388): a control character inside a string\n",
              run.fault_log);
}

TEST_F(ImportReaders, HexWithAndWithoutTimes)
{
    std::string a = ax25("a"), b = ax25("b"), c = ax25("c");
    // The blanks are inserted from the back, at 4 and then at 2, giving "XX XX XX..."; the other
    // order would split a byte. A tab and a comma with a blank are tried as separators after the
    // time.
    read("pass.hex", "# frames of a pass\n" + hex_of(a) + "\n2024-03-10T09:53:05.5Z\t" + hex_of(b, false) + "\n" +
                         hex_of(c).insert(4, " ").insert(2, " ") + "\n2024-03-10 09:53:07, " + hex_of(a) + "\n");
    // The first line takes the first time given, the third the time of the line above.
    expect_frames({{t_095303 + 2500, a, "input-1"}, {t_095303 + 2500, b, "input-1"}, {t_095303 + 2500, c, "input-1"},
                   {t_095303 + 4000, a, "input-1"}},
                  frames());
    import_run_reset(run);
    run.messages = nullptr;
    // A line that begins like a time is held to it: hour 25 is a wrong time and is not tried as
    // hex. The last line has no time of its own and is still kept.
    read("bad.hex", "2024-03-10 25:00:00 A6A0\n2024-03-10 09:53:03A6A0\nA6A0Z0\n" + hex_of(a) + "\n");
    EXPECT_EQ(1u, run.frames.size());
    EXPECT_EQ("orbirx import: bad.hex:1: the time \"2024-03-10 25:00:00 A6A0\" does not parse (YYYY-MM-DD HH:MM:SS)\n"
              "orbirx import: bad.hex:2: no blank, comma or '|' after the time\n"
              "orbirx import: bad.hex:3: 'Z' is not a hex digit (column 5)\n",
              run.fault_log);
}

TEST_F(ImportReaders, KissWithTimestampFrames)
{
    std::string a = ax25("a\xC0\xDB"), b = ax25("b");
    // The second time holds C0h and DBh, which stand escaped in the file.
    int64_t escaped_time = 0x0000018E2B11C0DBll;
    // Bytes before the first C0h, empty frames and commands other than data are passed over
    // without a fault. The low half of the command byte is the command and the high half the port,
    // so 10h is data on port 1.
    std::string file = "noise" + kiss(0x09, be(t_095303, 8)) + kiss(0x00, a) + kiss(0x01, "\x10") + "\xC0\xC0" +
                       kiss(0x09, be(static_cast<uint64_t>(escaped_time), 8)) + kiss(0x10, b);
    // Taken before the frame is appended, so it is the offset of its opening C0h. Offsets count
    // bytes of the file, where an escaped byte takes two.
    size_t short_at = file.size();
    // The short timestamp is dropped and the time before it stays in force, so this copy of a is
    // expected at escaped_time.
    file += kiss(0x09, "short") + kiss(0x00, a);
    size_t cut_at = file.size();
    // No C0h closes this frame. It is reported and not kept, as its end cannot be known.
    file += "\xC0\x00" + b;
    // The form is given outright, so the test does not rest on how the detection takes an image
    // that begins with noise.
    read("gr.kss", file, format_kiss);
    // Other KISS commands and ports' command bytes: the data frame of port 1 is a frame.
    expect_frames({{t_095303, a, "input-1"}, {escaped_time, b, "input-1"}, {escaped_time, a, "input-1"}}, frames());
    EXPECT_EQ("orbirx import: gr.kss:byte " + std::to_string(short_at) + ": a timestamp frame of 5 bytes (8 expected)\n"
              "orbirx import: gr.kss:byte " + std::to_string(cut_at) + ": the last frame is cut off by the end of the file\n",
              run.fault_log);
}

// The recorder's pass files have no timestamp frames: their frames take the time of the
// pass's name; other KISS files without them have no reception time.
TEST_F(ImportReaders, KissWithoutTimestampFrames)
{
    std::string frames = kiss(0, ax25("a")) + kiss(0, ax25("b"));
    // The directory before the name and the variant "-2" behind the time must not hinder reading
    // the time from the name.
    read("passes/pass-20240310-095303-2.raw", frames);
    EXPECT_EQ(2u, run.frames.size());
    EXPECT_EQ(t_095303, run.frames[1].time_ms);
    read("direwolf.kss", frames);
    // Still the two frames of the first input: those of direwolf.kss are not kept, and one fault
    // speaks for both.
    EXPECT_EQ(2u, run.frames.size());
    EXPECT_EQ("orbirx import: direwolf.kss:byte 0: 2 frames without a reception time (no timestamp frame before, and "
              "the name is not the recorder's pass-YYYYMMDD-HHMMSS)\n",
              run.fault_log);
    // Empty frames and a command without a body: valid KISS, but nothing to import. That is told
    // as a fault instead of passing in silence.
    read("empty.kss", "\xC0\xC0\xC0\x01\xC0");
    EXPECT_NE(std::string::npos, run.fault_log.find("empty.kss: holds no frame"));
}

TEST_F(ImportReaders, PcapBothByteOrdersAndLinkTypes)
{
    std::string a = ax25("a"), b = ax25("b");
    // With link type 202 each packet begins with the KISS command byte, which must not end up in
    // the frame. The packet with command 06h is no data and is skipped without a fault.
    read("kiss.pcap", pcap(202, {{t_095303 + 250, "\x00"s + a}, {t_095303 + 300, "\x06\x01"s}, {t_095303 + 1250, "\x10"s + b}}));
    // Link type 3 has no command byte, so the packet is the frame itself. The 7 ms are stored as
    // 7000000 nanoseconds, which a reader assuming microseconds would get wrong.
    read("ax25.pcap", pcap(3, {{t_095303 + 7, a}}, true));
    expect_frames({{t_095303 + 250, a, "input-1"}, {t_095303 + 1250, b, "input-1"}, {t_095303 + 7, a, "input-1"}}, frames());
    EXPECT_EQ("", run.fault_log);

    std::string cut = pcap(3, {{t_095303, a}, {t_095303, b}});
    // Three bytes short, the cut falls inside the data of the second record. That record begins at
    // 24 + 16 + a.size(), which is the byte the fault names.
    read("cut.pcap", cut.substr(0, cut.size() - 3));
    // Leaves 9 of the 16 bytes of the second record header, so not even the length can be read.
    read("header.pcap", cut.substr(0, 24 + 16 + a.size() + 9));
    read("ethernet.pcap", pcap(1, {{t_095303, a}}));
    std::string snapped = pcap(3, {{t_095303, a}});
    // The original length is the fourth word of the record header, hence 24 + 12. The words are
    // little-endian, so setting the first byte alone makes it 100.
    snapped[24 + 12] = 100;  // the original length: longer than what was captured
    read("snapped.pcap", snapped);
    EXPECT_EQ("orbirx import: cut.pcap:byte " + std::to_string(40 + a.size()) + ": a record of " + std::to_string(b.size()) +
                  " bytes cut off after " + std::to_string(b.size() - 3) + "\n"
              "orbirx import: header.pcap:byte " + std::to_string(40 + a.size()) + ": a record header cut off\n"
              "orbirx import: ethernet.pcap:byte 20: link type 1 is neither AX.25 KISS (202) nor AX.25 (3)\n"
              "orbirx import: snapped.pcap:byte 24: a frame captured only in part (" + std::to_string(a.size()) +
                  " of 100 bytes)\n",
              run.fault_log);
}

TEST_F(ImportReaders, Pcapng)
{
    std::string a = ax25("a"), b = ax25("b");
    // The section header: byte-order magic, version 1.0, and a section length of all ones, which
    // in pcapng means not given.
    std::string shb = pcapng_block(0x0A0D0D0A, le(0x1A2B3C4D, 4) + le(1, 2) + le(0, 2) + le(~0ull, 8));
    // Interface 0: AX.25 KISS, microseconds; interface 1: AX.25, nanoseconds (if_tsresol 9)
    // and an offset of 10 s (if_tsoffset); interface 2: Ethernet.
    std::string idb0 = pcapng_block(1, le(202, 2) + le(0, 2) + le(0, 4));
    // Options are code, length, value padded to four bytes: code 9 with one byte, code 14 with
    // eight, and 0/0 to end the list. Interface 0 has no options and so gets the default,
    // microseconds.
    std::string idb1 = pcapng_block(1, le(3, 2) + le(0, 2) + le(0, 4) + le(9, 2) + le(1, 2) + "\x09\0\0\0"s + le(14, 2) +
                                           le(8, 2) + le(10, 8) + le(0, 4));
    std::string idb2 = pcapng_block(1, le(1, 2) + le(0, 2) + le(0, 4));
    // An enhanced packet block stores its 64-bit stamp as two words, the high one first, even in a
    // little-endian section.
    auto epb = [](uint32_t id, uint64_t stamp, const std::string& data) {
        return pcapng_block(6, le(id, 4) + le(stamp >> 32, 4) + le(stamp & 0xFFFFFFFF, 4) + le(data.size(), 4) +
                                   le(data.size(), 4) + data);
    };
    // For interface 1 the stamp lies 10 s early and the offset brings it back to t_095303; the odd
    // 5 ns vanish in the milliseconds. Interface 2 has two packets but causes one fault. Interface
    // 7 is never described.
    std::string file = shb + idb0 + idb1 + idb2 + epb(0, (t_095303 + 250) * 1000, "\x00"s + a) +
                       epb(1, static_cast<uint64_t>(t_095303 - 10000) * 1000000 + 5, b) + epb(2, 0, a) + epb(2, 0, a) +
                       pcapng_block(3, le(a.size(), 4) + a) + epb(7, 0, a);
    // Four stray bytes at the end are less than a block's type and length, so the last fault
    // stands at file.size().
    read("capture.pcapng", file + "\x06\0\0\0"s);
    expect_frames({{t_095303 + 250, a, "input-1"}, {t_095303, b, "input-1"}}, frames());
    // The offsets are summed from the sizes of the blocks built above. A stamp has a fixed width,
    // so 0 serves for it in these sizes.
    size_t ethernet = shb.size() + idb0.size() + idb1.size() + idb2.size() + epb(0, 0, "\x00"s + a).size() + epb(1, 0, b).size();
    size_t simple = ethernet + 2 * epb(2, 0, a).size();
    size_t undescribed = simple + pcapng_block(3, le(a.size(), 4) + a).size();
    EXPECT_EQ("orbirx import: capture.pcapng:byte " + std::to_string(ethernet) +
                  ": link type 1 is neither AX.25 KISS (202) nor AX.25 (3)\n"
                  "orbirx import: capture.pcapng:byte " + std::to_string(simple) +
                  ": a simple packet block, which holds no time\n"
                  "orbirx import: capture.pcapng:byte " + std::to_string(undescribed) +
                  ": a packet of interface 7, which is not described\n"
                  "orbirx import: capture.pcapng:byte " + std::to_string(file.size()) + ": a block header cut off\n",
              run.fault_log);
}

// A raw frame file holds neither time nor station: both come from the name, the station as
// "observation-" and the number. A name without them gives a fault and no frame.
TEST_F(ImportReaders, FrameFiles)
{
    std::string a = ax25("a");
    read("obs/data_8123456_2024-03-10T09-53-03_1", a);
    // The number behind the time may be missing and an extension may follow.
    read("data_8123456_2024-03-10T09-53-03.bin", a, format_frames);
    read("frame.bin", a);
    expect_frames({{t_095303, a, "observation-8123456"}, {t_095303, a, "observation-8123456"}}, frames());
    EXPECT_EQ("orbirx import: frame.bin: a frame file whose name does not hold its time "
              "(data_<observation>_<YYYY-MM-DDTHH-MM-SS>_<n>)\n",
              run.fault_log);
}

// Equal times keep the order they were read in; everything else comes out sorted.
TEST(ImportOrder, StableByReceptionTime)
{
    ImportRun run;
    // A fixed seed: the standard fixes the sequence of mt19937, so a failure can be repeated.
    std::mt19937 random(5);
    for (uint32_t i = 0; i < 5000; ++i) {
        // Every seventh frame falls within 40 ms of t_095303, the others lie whole days apart.
        // That leaves at most 79 distinct times for 5000 frames, so there are plenty of ties, and
        // both small and large differences count.
        int64_t t = t_095303 + static_cast<int64_t>(random() % 40) * (i % 7 == 0 ? 1 : 86400000LL);
        run.frames.push_back(ImportFrame{t, 0, i, 0, 0, 0, encoding_raw});
    }
    run.frames.push_back(ImportFrame{-5, 0, 5000, 0, 0, 0, encoding_raw});  // before 1970: still first
    std::vector<uint32_t> order, expected(run.frames.size());
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // The library's stable sort serves as the model: the result must match index for index, ties
    // included.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t x, uint32_t y) { return run.frames[x].time_ms < run.frames[y].time_ms; });
    order_frames(run, order);
    EXPECT_EQ(expected, order);
}

// The gap is measured between neighbours and not from the start of a pass: the first pass lasts
// 239998 ms, almost twice the gap.
TEST(ImportOrder, PassesSplitAtTheGap)
{
    ImportRun run;
    // The steps are 119999, 119999, 120000 and 2 ms, so the one split falls before the fourth
    // frame. Each range ends one past its last frame: 3 and 5.
    for (int64_t t : {0, 119999, 239998, 359998, 360000}) run.frames.push_back(ImportFrame{t, 0, 0, 0, 0, 0, encoding_raw});
    std::vector<uint32_t> order = {0, 1, 2, 3, 4};
    std::vector<PassRange> passes;
    split_passes(run, order, 120000, passes);
    ASSERT_EQ(2u, passes.size());  // 119999 ms stays in the pass, 120000 begins the next
    EXPECT_EQ(3u, passes[0].end);
    EXPECT_EQ(5u, passes[1].end);
}

// One frame heard by four stations through four forms is one frame; another frame of the
// same length and hash bucket is not a copy.
TEST_F(ImportReaders, CopiesAcrossForms)
{
    // Both frames have the same length and end in C0h, so the KISS form holds the byte escaped and
    // the others as it is. Copies must be matched on decoded bytes.
    std::string a = ax25("a\xC0"), b = ax25("b\xC0");
    std::string csv = "2024-03-10 09:53:03|" + hex_of(a) + "||A\n2024-03-10 09:53:03|" + hex_of(b) + "||A\n";
    read("a.csv", csv);
    // The inputs get different numbers because hex, KISS and pcap name no station; with one number
    // they would all count as the same observer.
    read("b.hex", "2024-03-10 09:53:03 " + hex_of(a, false).insert(6, "  ") + "\n", format_auto, 2);
    read("c.kss", kiss(9, be(t_095303, 8)) + kiss(0, a), format_auto, 3);
    read("d.pcap", pcap(3, {{t_095303, a}}), format_auto, 4);
    ASSERT_EQ(5u, run.frames.size());
    std::vector<uint32_t> order, kept;
    order_frames(run, order);
    CopyTable table;
    // UINT32_MAX stands for every observer, and false drops the copies. Of equal frames the first
    // in order is kept.
    kept_frames(run, order, UINT32_MAX, false, table, kept);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), kept);
    kept_frames(run, order, UINT32_MAX, true, table, kept);
    EXPECT_EQ(5u, kept.size());
    // Asked for one station, its frame is kept although an earlier input holds the same one. The
    // table and the list are reused here, so nothing of the calls before may show in the result.
    kept_frames(run, order, run.frames[3].observer, false, table, kept);
    EXPECT_EQ((std::vector<uint32_t>{3}), kept);
    std::vector<uint32_t> observers;
    pass_observers(run, order, observers);
    // Station A sent two of the five frames and is listed once.
    EXPECT_EQ(4u, observers.size());
}

// Letters, digits, '_' and '-' stay, and other bytes become '_', one for each byte: the UTF-8 form
// of ß gives two. Dots go too, so no name can climb out of the directory. A leading '-' is
// replaced, since it would read as an option, and names end at 32 characters.
TEST(ImportNames, StationsAreSafeFileNameParts)
{
    struct Case {
        const char* name;
        const char* safe;
    };
    const Case cases[] = {
        {"Station_22-KO04hr", "Station_22-KO04hr"},
        {"../../etc/passwd", "______etc_passwd"},
        {"-rf", "_rf"},
        {"", "unnamed"},
        {"W1AW/p ß", "W1AW_p___"},
        {"A23456789012345678901234567890123456789", "A2345678901234567890123456789012"},
        {"a\nb\0c", "a_b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.safe, safe_station_name(c.name)) << c.name;
    ImportRun run;
    // Three of these become "a_b". Numbers are given in order of the list, so the third finds
    // "a_b_2" taken and gets "a_b_3", and the station truly named "a_b_2" must move on to
    // "a_b_2_2".
    run.observers = {"a b", "a_b", "a?b", "a_b_2"};
    std::vector<uint32_t> observers = {0, 1, 2, 3};
    EXPECT_EQ((std::vector<std::string>{"a_b", "a_b_2", "a_b_3", "a_b_2_2"}), station_names(run, observers));
}

// Within a frame C0h is written DB DC and DBh is written DB DD. DCh and DDh stay as they are when
// they occur in the data.
TEST(ImportKiss, EncodesFramesAndTimestamps)
{
    struct Case {
        std::string body;
        std::string encoded;
    };
    const Case cases[] = {
        {"", "\xC0\x00\xC0"s},
        {"ab", "\xC0\x00" "ab\xC0"s},
        {"\xC0", "\xC0\x00\xDB\xDC\xC0"s},
        {"\xDB", "\xC0\x00\xDB\xDD\xC0"s},
        {"\xDB\xDC\xC0\xDD", "\xC0\x00\xDB\xDD\xDC\xDB\xDC\xDD\xC0"s},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        kiss_append_frame(out, 0, std::span(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size()));
        EXPECT_EQ(hex_of(c.encoded), hex_of(std::string(out.begin(), out.end())));
    }
    std::vector<uint8_t> out;
    const uint8_t frame[] = {0x41};
    append_timestamped_frame(out, 0x0000018E2B11C0DBll, frame);
    // The time is a frame of its own with command 09h and eight big-endian bytes, whose last two,
    // C0 and DB, are escaped like data. The frame itself follows with its own opening and closing
    // C0h.
    EXPECT_EQ("C0090000018E2B11DBDCDBDDC0C00041C0", hex_of(std::string(out.begin(), out.end())));
}

// Gives each test an empty directory and a writer that works through a descriptor of it, so files
// are named relative to the descriptor.
class ImportWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to the literal: mkdtemp writes the chosen name over the X's.
        char pattern[] = "/tmp/orbirx-import-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        writer_reset(writer, dir_fd);
    }
    void TearDown() override
    {
        close(dir_fd);
        std::filesystem::remove_all(dir);
    }
    // Takes one capture through the whole order of calls: open, frames, end, publish. The time and
    // the pass are fixed, so two calls differ in their bytes only by info.
    PublishResult write(const std::string& info, std::string& name)
    {
        CaptureFile capture;
        std::string error;
        EXPECT_TRUE(capture_open(writer, capture, error)) << error;
        std::string frame = ax25(info);
        capture_frame(writer, capture, t_095303, std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
        EXPECT_TRUE(capture_end(writer, capture));
        // The callback turns a variant number into a name, and 3 is how many names may be tried.
        // Running out of them is a result of its own and leaves error empty.
        PublishResult result = capture_publish(writer, capture, [](int v) { return pass_name(1710064383, v); }, 3, name, error);
        EXPECT_EQ("", error);
        return result;
    }
    // Lists every entry, so a temporary left behind would show up as well. Sorted, because a
    // directory has no order of its own.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    std::string dir;
    int dir_fd = -1;
    PassWriter writer;
};

// A pass is written under the first free name; the same bytes again are left as they
// are; other bytes take the next name; a link under a pass name is never followed; when
// every name is taken by other bytes, nothing is written.
TEST_F(ImportWriter, NamesOfAPass)
{
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "files without a name");
        // The second turn needs an empty directory again. The old descriptor would still refer to
        // the removed one, so it is closed and the new directory opened before the writer is
        // reset.
        std::filesystem::remove_all(dir);
        mkdir(dir.c_str(), 0700);
        close(dir_fd);
        dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        writer_reset(writer, dir_fd);
        writer.named_temporaries = named;
        std::string name;
        EXPECT_EQ(publish_written, write("one", name));
        EXPECT_EQ("pass-20240310-095303.raw", name);
        std::string first = read_file(dir + "/" + name);
        EXPECT_EQ(publish_unchanged, write("one", name));
        EXPECT_EQ("pass-20240310-095303.raw", name);
        // The link leads nowhere, yet it occupies the second name: "two" must go to the third, and
        // nothing may be created through the link.
        ASSERT_EQ(0, symlink("/nonexistent", (dir + "/pass-20240310-095303-2.raw").c_str()));
        EXPECT_EQ(publish_written, write("two", name));
        EXPECT_EQ("pass-20240310-095303-3.raw", name);
        // Now all three names are taken: by other bytes, by the link and by "two".
        EXPECT_EQ(publish_refused, write("three", name));
        EXPECT_EQ(first, read_file(dir + "/pass-20240310-095303.raw"));
        // Three entries, so the refused capture left no temporary. '-' sorts before '.', which
        // puts the plain name last.
        EXPECT_EQ((std::vector<std::string>{"pass-20240310-095303-2.raw", "pass-20240310-095303-3.raw", "pass-20240310-095303.raw"}),
                  names());
    }
}

// What the writer writes, the KISS reader reads back: the same frames at the same times.
TEST_F(ImportWriter, RoundTrip)
{
    // The times end in C0 DB and DB C0, and a frame holds both bytes, so the escapes are tried in
    // time and data. The last frame has no information at all. The times ascend, as the summary
    // below is checked for its first and last.
    std::vector<std::pair<int64_t, std::string>> sent = {
        {t_095303, ax25("a")}, {0x0000018E2B11C0DBll, ax25("\xC0\xDB\xC0")}, {0x0000018E2B11DBC0ll, ax25("")}};
    CaptureFile capture;
    std::string error, name;
    ASSERT_TRUE(capture_open(writer, capture, error));
    for (const auto& [t, frame] : sent)
        capture_frame(writer, capture, t, std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
    ASSERT_TRUE(capture_end(writer, capture));
    // The name does not have the recorder's form, so the reader can get the times from the
    // timestamp frames alone.
    ASSERT_EQ(publish_written, capture_publish(writer, capture, [](int) { return "x.kss"s; }, 1, name, error));
    ImportRun run;
    run.messages = nullptr;
    import_input(run, dir + "/x.kss", format_auto, 1);
    ASSERT_EQ(sent.size(), run.frames.size()) << run.fault_log;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, run.frames[i].time_ms);
        auto bytes = frame_bytes(run, run.frames[i], buffer);
        EXPECT_EQ(hex_of(sent[i].second), hex_of(std::string(bytes.begin(), bytes.end())));
    }
    import_run_reset(run);
    PassSummary summary;
    // A second reading of the same file, through the directory descriptor: the timestamp frames
    // must not count among the three frames.
    ASSERT_TRUE(summarize_capture_file(dir_fd, "x.kss", summary));
    EXPECT_EQ(3u, summary.merged.frames);
    EXPECT_EQ(t_095303, summary.first_ms);
    EXPECT_EQ(0x0000018E2B11DBC0ll, summary.last_ms);
}

// A capture dropped (DIR full, the run stopped) leaves nothing, named or not.
TEST_F(ImportWriter, DiscardLeavesNothing)
{
    for (bool named : {false, true}) {
        writer.named_temporaries = named;
        CaptureFile capture;
        std::string error;
        ASSERT_TRUE(capture_open(writer, capture, error));
        // Puts something into the capture before it is dropped. It is never ended or published,
        // and the same writer must be able to open the next one.
        capture_frame(writer, capture, 0, std::span<const uint8_t>());
        capture_discard(writer, capture);
        EXPECT_TRUE(names().empty());
    }
}

// Words before "--" are the command's own, words after it go to orbiplot and must begin with / or
// -. Hence {"--", "/l"} has no INPUT, while "-h" is accepted without one.
TEST(ImportCommandLine, Forms)
{
    struct Case {
        std::vector<std::string> words;
        const char* error;  // "" when accepted
    };
    const Case cases[] = {
        {{"a.csv"}, ""},
        {{"--format", "pcap", "--gap", "86400", "--dir", "d", "--per-station", "--every-copy", "--json", "a", "b/", "-", "--", "/l", "-s"}, ""},
        {{"--no-plot", "a"}, ""},
        {{}, "INPUT is missing"},
        {{"--dir", "d"}, "INPUT is missing"},
        {{"--format", "xml", "a"}, "--format is auto, csv, json, frames, kiss, pcap or hex"},
        {{"--gap", "0", "a"}, "--gap takes whole seconds from 1 to 86400"},
        {{"--gap", "86401", "a"}, "--gap takes whole seconds from 1 to 86400"},
        {{"--gap", "1.5", "a"}, "--gap takes whole seconds from 1 to 86400"},
        {{"a", "--gap"}, "option --gap needs a value"},
        {{"--fo", "csv", "--no", "--per", "--e", "--j", "--g=30", "--d=x", "a"}, ""},  // unique prefixes
        {{"--format=json", "-h"}, ""},
        {{"--json=yes", "a"}, "option --json takes no value"},
        {{"-x", "a"}, "unknown option -x"},
        {{"--", "/l"}, "INPUT is missing"},
        {{"--dir", "", "a"}, "--dir needs a directory"},
        {{"--once", "a"}, "unknown option --once"},
        {{"a", "--", "pass.raw"}, "orbiplot options after -- begin with / or -: pass.raw"},
        {{"--no-plot", "a", "--", "/l"}, "orbiplot options are given, but --no-plot runs no orbiplot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(nothing)" : c.words[0]);
        // Fresh for every case, so that no option or input of an earlier command line carries
        // over.
        ImportOptions options;
        std::string error;
        EXPECT_EQ(*c.error ? import_usage : import_ok, parse_import_command_line(c.words, options, error));
        EXPECT_EQ(c.error, error);
    }
    ImportOptions options;
    std::string error;
    // The accepted cases above check no values, so these do. A lone "-" counts as an input and not
    // as an option, and the inputs keep their order.
    parse_import_command_line({"--format", "hex", "--gap", "30", "--no-plot", "x", "-"}, options, error);
    EXPECT_EQ(format_hex, options.format);
    EXPECT_EQ(30u, options.gap_seconds);
    EXPECT_FALSE(options.plot);
    EXPECT_EQ((std::vector<std::string>{"x", "-"}), options.inputs);
}

TEST(ImportSummary, TextAndJson)
{
    PassSummary summary;
    summary.merged = CaptureSummary{"pass-20240310-095303.raw", "written", "", 64, {}};
    // The share is kept in hundredths of a percent: 64 of 64 chunks is 10000, and 1 of 16 is 625,
    // printed as 6.25.
    summary.merged.spectra = {SpectrumResult{3, "pass-20240310-095303.sx3", 10000, 64, 64, false},
                              SpectrumResult{5, "pass-20240310-095303.sx5", 625, 1, 16, true}};
    summary.first_ms = t_095303;
    summary.last_ms = t_095303 + 61500;
    summary.copies = 192;
    // The second name holds a quote, a control character and a byte that is not valid UTF-8. JSON
    // must escape the first two and put the replacement character EF BF BD for the third.
    summary.stations = {"A/1", "B\"\x01\xE9"};
    summary.plotted = true;
    summary.per_station = true;
    // A_1 has spectrum 3 but not 5, and the other station has neither, so the text must say "none"
    // in those places instead of leaving the station out.
    summary.per_station_captures = {
        CaptureSummary{"pass-20240310-095303+A_1.raw", "written", "A/1", 40, {SpectrumResult{3, "x", 6250, 40, 64, false}}},
        CaptureSummary{"pass-20240310-095303+B___.raw", "unchanged", "B\"\x01\xE9", 30, {}}};
    // The text shows stations by their safe names, in which each of the three odd bytes is '_',
    // while the JSON below keeps the names themselves.
    EXPECT_EQ("pass-20240310-095303.raw: written, 64 frames (192 copies) from 2 stations; spectrum 3 100.00 % complete "
              "[A_1 62.50 %, B___ none]; spectrum 5 (set aside) 6.25 % complete [A_1 none, B___ none]",
              format_pass_summary(summary));
    EXPECT_EQ("{\"pass\":\"pass-20240310-095303.raw\",\"state\":\"written\",\"first\":\"2024-03-10T09:53:03.000Z\","
              "\"last\":\"2024-03-10T09:54:04.500Z\",\"frames\":64,\"copies\":192,\"stations\":[\"A/1\",\"B\\\"\\u0001\xEF\xBF\xBD\"],"
              "\"plotted\":true,\"spectra\":[{\"number\":3,\"file\":\"pass-20240310-095303.sx3\",\"complete\":100.00,"
              "\"present_chunks\":64,\"chunk_slots\":64,\"set_aside\":false},{\"number\":5,\"file\":\"pass-20240310-095303.sx5\","
              "\"complete\":6.25,\"present_chunks\":1,\"chunk_slots\":16,\"set_aside\":true}],\"per_station\":[{\"station\":\"A/1\","
              "\"pass\":\"pass-20240310-095303+A_1.raw\",\"state\":\"written\",\"frames\":40,\"spectra\":[{\"number\":3,"
              "\"file\":\"x\",\"complete\":62.50,\"present_chunks\":40,\"chunk_slots\":64,\"set_aside\":false}]},"
              "{\"station\":\"B\\\"\\u0001\xEF\xBF\xBD\",\"pass\":\"pass-20240310-095303+B___.raw\",\"state\":\"unchanged\","
              "\"frames\":30,\"spectra\":[]}]}",
              format_pass_summary_json(summary));
    summary.per_station = false;
    summary.merged.spectra.clear();
    // The text for this single station shows no copies, although the count is 64.
    summary.copies = 64;
    summary.stations = {"A"};
    EXPECT_EQ("pass-20240310-095303.raw: written, 64 frames from 1 station; no spectrum", format_pass_summary(summary));
    // "not plotted" is kept apart from "no spectrum": the latter is for a pass that was plotted
    // and gave none.
    summary.plotted = false;
    EXPECT_EQ("pass-20240310-095303.raw: written, 64 frames from 1 station; not plotted", format_pass_summary(summary));
    
}

// Only whole spectrum files count, as orbiplot writes them: 258 + 2050 bytes a block.
TEST_F(ImportWriter, SpectrumFilesReadBack)
{
    // A block's 2050 bytes are a two-byte mask of the chunks present and 16 chunks of 128 bytes,
    // 2048 in all.
    std::string one_block(258 + 2050, '\0');
    // As orbiplot writes it: the statistics' CR LF NUL ^Z at 249 (sxtool's check).
    one_block.replace(249, 4, "\r\n\0\x1a", 4);
    one_block[256] = 2;
    one_block[257] = 3;
    one_block[258] = '\x0F';  // chunks 0 to 3 of 16
    // Fills the four chunks that the mask marks as present; 4 of 16 gives the 25.00 % expected
    // below.
    for (int i = 258 + 2; i < 258 + 2 + 4 * 128; ++i) one_block[i] = 10;
    write_file(dir + "/p.sx3", one_block);
    write_file(dir + "/p.sp3", "");
    // Shorter than the 2308 bytes of a file with one block, so spectrum 4 must be missing from the
    // result.
    write_file(dir + "/p.sx4", one_block.substr(0, 2000));
    write_file(dir + "/p.sx5", std::string(258, '\x01'));  // a range of no blocks
    std::vector<SpectrumResult> spectra;
    // The capture's name leads to the spectra: its extension is replaced, so p.raw finds p.sx3 and
    // p.sx5.
    read_spectra(dir_fd, "p.raw", spectra);
    ASSERT_EQ(2u, spectra.size());
    EXPECT_EQ(3, spectra[0].number);
    EXPECT_EQ(2500, spectra[0].complete_x100);
    EXPECT_EQ(4, spectra[0].present_chunks);
    EXPECT_EQ(16, spectra[0].chunk_slots);
    EXPECT_TRUE(spectra[0].set_aside);
    EXPECT_EQ(5, spectra[1].number);
    // A file of 258 bytes is whole although it has no blocks: it is listed, with 0 chunk slots, so
    // a share of the slots must not be worked out by a plain division.
    EXPECT_EQ(0, spectra[1].chunk_slots);
}

}  // namespace
