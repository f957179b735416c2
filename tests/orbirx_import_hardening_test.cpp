// orbirx import on hostile and odd inputs, in-process: the shared JSON text is valid
// UTF-8 whatever comes in; a byte-order mark is read as such in every text form; a leap
// second is taken; times a pass name cannot hold are refused with their place; a field
// of the wrong JSON type is named for what it is; an over-long frame is refused before it
// is decoded; a stream is spooled into DIR's file system, or held when it cannot be; the
// session writes pages of frames pass by pass as they come.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "import_inputs.h"
#include "import_readers.h"
#include "import_session.h"
#include "import_test_support.h"
#include "shared/json_text.h"

namespace {

TEST(JsonText, ValidUtf8WhateverComesIn)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\x01\n\x1f\x7f", "\"\\u0001\\u000a\\u001f\\u007f\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9B\xB0", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9B\xB0\""},  // 2, 3 and 4 bytes
        {"\xFF", "\"\xEF\xBF\xBD\""},                                         // Latin-1, no UTF-8
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},                                      // a stray continuation
        {"\xC3", "\"\xEF\xBF\xBD\""},                                         // cut by the end
        {"\xE2\x82z", "\"\xEF\xBF\xBD\xEF\xBF\xBDz\""},                       // cut inside
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                         // overlong '/'
        {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},         // overlong, three bytes
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},         // U+D800 written as UTF-8
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},                         // U+10FFFF itself
        {"\0"s, "\"\\u0000\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex_of(c.in));
        EXPECT_EQ(c.out, json_text(c.in));
    }
}

TEST(ImportTime, LeapSecondsAndTheYearsOfAPassName)
{
    constexpr int64_t end_of_2016 = 1483228799000;  // 2016-12-31 23:59:59 UTC
    struct Case {
        const char* text;
        size_t taken;
        int64_t time_ms;
    };
    // A leap second is the last millisecond of the second before it, and only at the end
    // of a UTC day.
    const Case cases[] = {
        {"2016-12-31 23:59:60", 19, end_of_2016 + 999},
        {"2016-12-31T23:59:60.5Z", 22, end_of_2016 + 999},
        {"2017-01-01T01:59:60+02:00", 25, end_of_2016 + 999},
        {"2016-12-31T18:29:60-05:30", 25, end_of_2016 + 999},
        {"2016-12-31 23:58:60", 0, 0},
        {"2024-03-10 09:53:60", 0, 0},
        {"2016-12-31 23:59:61", 0, 0},
        {"9999-12-31 23:59:59.999", 23, time_last_ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t t = -1;
        EXPECT_EQ(c.taken, parse_utc(c.text, t));
        if (c.taken) {
            EXPECT_EQ(c.time_ms, t);
        }
    }
    EXPECT_EQ("", time_fault(0));
    EXPECT_EQ("", time_fault(time_last_ms));
    EXPECT_NE("", time_fault(-1));
    EXPECT_NE("", time_fault(time_last_ms + 1));
}

class ImportOdd : public ::testing::Test {
protected:
    void SetUp() override { run.messages = nullptr; }
    void TearDown() override { import_run_reset(run); }
    void read(const std::string& name, const std::string& bytes, ImportFormat format = format_auto)
    {
        import_memory(run, name, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), format, 1);
    }
    ImportRun run;
};

// The byte-order mark is not part of the first line: the first (newest) frame is kept.
TEST_F(ImportOdd, ByteOrderMarkInEveryTextForm)
{
    const std::string bom = "\xEF\xBB\xBF", frame = hex_of(ax25("a"));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"csv", "2024-03-10 09:53:03|" + frame + "||W1AW\n"},
        {"csv with a header", "time|frame|observer\n2024-03-10 09:53:03|" + frame + "||W1AW\n"},
        {"json", "[{\"timestamp\": \"2024-03-10T09:53:03Z\", \"frame\": \"" + frame + "\"}]"},
        {"hex", "2024-03-10 09:53:03 " + frame + "\n"},
        {"hex without a time", frame + "\n2024-03-10 09:53:03 " + frame + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_run_reset(run);
        run.messages = nullptr;
        read("export", bom + c.text);
        EXPECT_EQ("", run.fault_log);
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(t_095303, run.frames[0].time_ms);
    }
}

// Every reader refuses a time a pass name cannot hold, naming the line or byte.
TEST_F(ImportOdd, TimesOutsideThePassNamesYears)
{
    const std::string frame = ax25("a"), hex = hex_of(frame);
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    const Case cases[] = {
        {"k.kss", kiss(9, be(time_last_ms + 1, 8)) + kiss(0, frame),
         "k.kss:byte 11: a reception time outside the years of a pass name, 1970 to 9999 (253402300800000 ms from 1970)"},
        {"h.hex", "1970-01-01T00:30:00+01:00 " + hex + "\n",
         "h.hex:1: a reception time outside the years of a pass name, 1970 to 9999 (-1800000 ms from 1970)"},
        {"c.csv", "9999-12-31T23:59:59-01:00|" + hex + "\n",
         "c.csv:1: a reception time outside the years of a pass name, 1970 to 9999 (253402304399000 ms from 1970)"},
        {"j.json", "{\"timestamp\": \"9999-12-31T23:30:00-01:00\", \"frame\": \"" + hex + "\"}",
         "j.json:1 (byte 0): a reception time outside the years of a pass name, 1970 to 9999 (253402302600000 ms from 1970)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_run_reset(run);
        run.messages = nullptr;
        read(c.name, c.bytes);
        EXPECT_TRUE(run.frames.empty());
        EXPECT_EQ("orbirx import: "s + c.fault + "\n", run.fault_log);
    }
}

// A field of the wrong type is named for what it is; an observer's escapes come out as
// UTF-8, a lone surrogate as U+FFFD.
TEST_F(ImportOdd, JsonFieldsOfTheWrongType)
{
    const std::string frame = std::string(1, '"').append(hex_of(ax25("a"))).append(1, '"'),
                      at = "\"2024-03-10T09:53:03Z\"";
    struct Case {
        std::string object;
        const char* fault;     // "" when the frame is taken
        const char* observer;  // its observer then
    };
    const Case cases[] = {
        {"{\"timestamp\": 1710064383, \"frame\": " + frame + "}", "the \"timestamp\" is a number, not a time string (ISO 8601)", ""},
        {"{\"timestamp\": null, \"frame\": " + frame + "}", "the \"timestamp\" is null, not a time string (ISO 8601)", ""},
        {"{\"timestamp\": " + at + ", \"frame\": [166, 160]}", "the \"frame\" is an array, not a string of hex digits", ""},
        {"{\"timestamp\": " + at + ", \"frame\": " + frame + ", \"observer\": 7}", "the \"observer\" is a number, not a string", ""},
        {"{\"timestamp\": " + at + ", \"frame\": " + frame + ", \"observer\": null}", "", "input-1"},
        {"{\"timestamp\": " + at + ", \"frame\": " + frame + ", \"observer\": \"a\\ud800b\"}", "", "a\xEF\xBF\xBD" "b"},
        {"{\"timestamp\": " + at + ", \"frame\": " + frame + ", \"observer\": \"\\udc00\\ud83d\"}", "",
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"{\"timestamp\": " + at + ", \"frame\": " + frame + ", \"observer\": \"\\ud83d\\udef0\"}", "", "\xF0\x9F\x9B\xB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        import_run_reset(run);
        run.messages = nullptr;
        read("api.json", c.object);
        if (*c.fault) {
            EXPECT_EQ("orbirx import: api.json:1 (byte 0): "s + c.fault + "\n", run.fault_log);
            EXPECT_TRUE(run.frames.empty());
        } else {
            EXPECT_EQ("", run.fault_log);
            ASSERT_EQ(1u, run.frames.size());
            EXPECT_EQ(c.observer, run.observers[run.frames[0].observer]);
        }
    }
}

// An over-long frame is measured where it lies: refused without being decoded.
TEST_F(ImportOdd, OverLongFramesRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    const std::string long_hex(2 * 100000, 'A');
    const Case cases[] = {
        {"l.csv", "2024-03-10 09:53:03|" + long_hex + "\n", "l.csv:1: a frame of 100000 bytes (at most 65535)"},
        {"l.hex", "2024-03-10 09:53:03 " + long_hex + "\n", "l.hex:1: a frame of 100000 bytes (at most 65535)"},
        {"l.kss", kiss(9, be(t_095303, 8)) + kiss(0, std::string(70000, '\xC0')),
         "l.kss:byte 11: a frame of 70000 bytes (at most 65535)"},
        {"huge.csv", "2024-03-10 09:53:03|" + std::string(2u << 20, 'A') + "\n",
         "huge.csv:1: a line of 2097172 bytes, longer than any frame's (at most 1 MiB)"},
        {"huge.hex", std::string(2u << 20, 'A') + "\n", "huge.hex:1: a line of 2097152 bytes, longer than any frame's (at most 1 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_run_reset(run);
        run.messages = nullptr;
        read(c.name, c.bytes);
        EXPECT_EQ("orbirx import: "s + c.fault + "\n", run.fault_log);
        EXPECT_LT(run.scratch.capacity(), 65536u);
    }
}

// A stream is spooled into DIR's file system and read in place (a mapped image); without
// a DIR to spool into it is held; either way every frame arrives.
TEST_F(ImportOdd, StreamsSpooledOrHeld)
{
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "2024-03-10 09:53:03|" + hex_of(ax25(std::to_string(i))) + "||W1AW\n";
    char pattern[] = "/tmp/orbirx-spool-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    int dir_fd = open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (bool spooled : {true, false}) {
        SCOPED_TRACE(spooled ? "spooled" : "held");
        import_run_reset(run);
        run.messages = nullptr;
        run.spool_dir_fd = spooled ? dir_fd : -1;
        int pipe_fds[2];
        ASSERT_EQ(0, pipe(pipe_fds));
        std::thread writer([&] {
            size_t at = 0;
            while (at < lines.size()) {
                ssize_t n = write(pipe_fds[1], lines.data() + at, lines.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(pipe_fds[1]);
        });
        import_stream(run, pipe_fds[0], "standard input", format_auto, 1);
        writer.join();
        close(pipe_fds[0]);
        EXPECT_EQ("", run.fault_log);
        EXPECT_EQ(20000u, run.frames.size());
        ASSERT_EQ(1u, run.images.size());
        EXPECT_EQ(spooled, run.images[0].mapped != nullptr);
        EXPECT_TRUE(run.images[0].owned.empty() == spooled);
    }
    close(dir_fd);
    // The spool has no name: nothing is left in DIR.
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    std::filesystem::remove_all(pattern);
}

}  // namespace

namespace {

// Pages of the API come newest first: after each page the passes that can no longer grow
// are written (all but the earliest), and the last call writes the rest; the files are
// those of one import of all pages together.
TEST(ImportSession, PagesAsTheyCome)
{
    char pattern[] = "/tmp/orbirx-session-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::string dir = pattern;
    auto page = [](int first_hour, int last_hour) {
        std::string text = "{\"count\": 9, \"next\": null, \"results\": [";
        for (int hour = last_hour; hour >= first_hour; --hour)
            for (int second = 2; second >= 0; --second)
                text += std::string(hour == last_hour && second == 2 ? "" : ",") + "{\"timestamp\": \"2024-03-10T" +
                        std::to_string(hour) + ":00:0" + std::to_string(second) + "Z\", \"frame\": \"" +
                        hex_of(ax25(std::to_string(hour * 10 + second))) + "\", \"observer\": \"W1AW\"}";
        return text + "]}";
    };
    ImportOptions options;
    options.dir = dir;
    options.plot = false;
    ImportSession session;
    ASSERT_EQ(import_ok, import_session_open(session, options));
    session.run.messages = nullptr;
    std::vector<size_t> files;
    for (auto [first, last] : {std::pair{14, 15}, std::pair{11, 13}, std::pair{10, 10}}) {
        std::string text = page(first, last);
        import_session_page(session, "page", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);
        import_write_passes(session, false);
        files.push_back(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
    import_write_passes(session, true);
    EXPECT_EQ(import_ok, import_session_close(session, 3));
    EXPECT_EQ((std::vector<size_t>{1, 4, 5}), files);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"pass-20240310-100000.raw", "pass-20240310-110000.raw", "pass-20240310-120000.raw",
                                        "pass-20240310-130000.raw", "pass-20240310-140000.raw", "pass-20240310-150000.raw"}),
              names);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Hex text is hashed as it stands; the hash is the one of the bytes it stands for, so
// copies in other forms are found.
TEST(ImportHash, HexTextHashesAsItsBytes)
{
    struct Case {
        std::string text;
        bool hex;
    };
    std::string long_frame = hex_of(ax25("a long information field, past sixteen characters"));
    const Case cases[] = {
        {"A6", true}, {"a6A08a", true}, {"0123456789abcdef", true}, {"0123456789ABCDEF01", true},
        {long_frame, true}, {std::string(long_frame).replace(5, 1, 1, 'g'), false}, {"A6A", false},
        {"A6 A0", false}, {"A6:0", false}, {"A6\x80\x30", false}, {"F/", false}, {"@0", false}, {"`0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t hash = 0;
        EXPECT_EQ(c.hex, hex_text_hash(c.text, hash));
        if (!c.hex) continue;
        std::vector<uint8_t> bytes;
        size_t at = 0;
        ASSERT_EQ("", decode_hex(c.text, bytes, at));
        EXPECT_EQ(frame_hash(bytes), hash);
    }
}

}  // namespace
