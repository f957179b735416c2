// orbirx and the network's telemetry server: the station's identity as given and as
// posted (the SiDS form byte for byte), the telemetry page reader (every page form, a
// page cut short never taken in part, a bad result costing itself alone), Link headers,
// the addresses a token or a frame may go to, the spans fetch keeps, and the durable
// submission queue across a restart, a torn last line and its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net/net_fetch.h"
#include "net/net_fetch_state.h"
#include "net/net_http.h"
#include "net/net_page.h"
#include "net/net_queue.h"
#include "net/net_submit.h"
#include "rx_command_line.h"

namespace {

// The coordinates are compared only where ok is true; the zeros of the refused cases are never
// looked at.
struct PositionCase {
    const char* text;
    bool ok;
    double latitude, longitude;
};

TEST(NetStation, PositionIsCheckedDecimalDegrees)
{
    // The limits themselves belong to the range: 90,180 is taken, while 90.01 and -180.5 are
    // refused. Exponents and "nan", which the C library's number parsing would accept, are refused
    // too, as is anything after the second number.
    const PositionCase cases[] = {
        {"52.52,13.40", true, 52.52, 13.40},  {"-33.9,-70.66", true, -33.9, -70.66}, {"90,180", true, 90, 180},
        {"90.01,0", false, 0, 0},             {"0,-180.5", false, 0, 0},             {"52.5", false, 0, 0},
        {"52.5;13.4", false, 0, 0},           {"1e1,2", false, 0, 0},                {",13.4", false, 0, 0},
        {"nan,0", false, 0, 0},               {"52.5,13.4,1", false, 0, 0},          {"52..5,1", false, 0, 0},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new station for each case, so no position from an earlier one can pass for this one's.
        StationIdentity station;
        std::string error;
        EXPECT_EQ(parse_position(c.text, station, error), c.ok) << error;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(station.latitude, c.latitude);
            EXPECT_DOUBLE_EQ(station.longitude, c.longitude);
        }
    }
}

TEST(NetStation, NamesAndCatalogueNumbers)
{
    std::string name, error;
    EXPECT_TRUE(parse_station_name("DL0ABC-JO62qm", name, error));
    EXPECT_FALSE(parse_station_name("", name, error));
    // A space and the '|' below are refused inside a name, not cut out of it.
    EXPECT_FALSE(parse_station_name("two words", name, error));
    EXPECT_FALSE(parse_station_name("a|b", name, error));
    EXPECT_FALSE(parse_station_name(std::string(65, 'A'), name, error));
    uint32_t norad = 0;
    EXPECT_TRUE(parse_norad("43803", norad, error));
    EXPECT_EQ(norad, 43803u);
    EXPECT_FALSE(parse_norad("0", norad, error));
    EXPECT_FALSE(parse_norad("-5", norad, error));
    // The number has to fill the whole word: "12a" is refused, not read as 12.
    EXPECT_FALSE(parse_norad("12a", norad, error));
}

TEST(NetStation, CommandLineTakesIdentityAndSubmit)
{
    RxOptions options;
    std::string error;
    // Values come both as a word of their own and after '='. The word after --submit is an address
    // here and becomes its value, which leaves the last word to be SOURCE.
    ASSERT_EQ(parse_command_line({"--station", "DL0ABC", "--position=52.5,13.4", "--norad", "43803", "--submit",
                                  "https://example.org/api/telemetry/", "tcp:localhost:8001"},
                                 options, error),
              rx_ok)
        << error;
    EXPECT_EQ(options.station.name, "DL0ABC");
    EXPECT_TRUE(options.station.has_position);
    EXPECT_EQ(options.station.norad, 43803u);
    EXPECT_TRUE(options.submit);
    EXPECT_EQ(options.submit_url, "https://example.org/api/telemetry/");
    EXPECT_EQ(options.source.kind, rx_source_tcp);
    // Bare --submit before SOURCE: the default address, SOURCE still SOURCE.
    ASSERT_EQ(parse_command_line({"--submit", "-"}, options, error), rx_ok) << error;
    EXPECT_TRUE(options.submit);
    // The record still held the address from the parse above, so the empty string also shows that
    // a parse starts from the defaults and not from what the record held.
    EXPECT_EQ(options.submit_url, "");
    EXPECT_EQ(options.source.kind, rx_source_stdin);
    EXPECT_EQ(parse_command_line({"--position", "91,0", "-"}, options, error), rx_usage);
}

// orbirx fetch reads its words as orbirx import does: unique prefixes, values after '=',
// the import's options into the import's record, and the token never from the words.
TEST(NetFetch, CommandLineAsImportReadsIt)
{
    // A prefix is enough when it fits one option only: --nor is read as --norad, but --to fits
    // more than one and is refused.
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int status;
        const char* error;  // the start of the message
    } cases[] = {
        {"prefixes", {"--nor", "43803", "--gap=30", "--no-p", "--per"}, 0, ""},
        {"token refused", {"--norad", "43803", "--token", "secret"}, 2, "the token is never taken"},
        {"ambiguous", {"--norad", "43803", "--to", "x"}, 2, "ambiguous option --to"},
        {"unknown", {"--norad", "43803", "--bogus"}, 2, "unknown option --bogus"},
        {"a stray word", {"--norad", "43803", "pass.raw"}, 2, "unknown option or word pass.raw"},
        {"bad gap", {"--norad", "43803", "--gap", "0"}, 2, "--gap takes whole seconds"},
        {"orbiplot's after --", {"--norad", "43803", "--", "/l"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchOptions options;
        std::string error;
        EXPECT_EQ(parse_fetch_command_line(c.words, options, error), c.status);
        // Checks only how the message begins. For the cases with status 0 the expected start is
        // empty, which fits any text, so they assert nothing about the message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // The value given after --token must not be repeated in the message, where it could end up
        // in a log.
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
    FetchOptions options;
    std::string error;
    ASSERT_EQ(parse_fetch_command_line({"--nor", "43803", "--gap=30", "--no-p", "--dir", "d"}, options, error), 0) << error;
    EXPECT_EQ(options.norad, 43803u);
    EXPECT_EQ(options.import.gap_seconds, 30u);
    EXPECT_FALSE(options.import.plot);
    EXPECT_EQ(options.import.dir, "d");
    ASSERT_EQ(parse_fetch_command_line({"--norad", "43803", "--", "/l"}, options, error), 0) << error;
    // Words after "--" are handed on unread; the same "/l" before it would be refused as a stray
    // word.
    EXPECT_EQ(options.import.orbiplot_args, std::vector<std::string>{"/l"});
}

TEST(NetSubmit, SidsFormAsTheServerReadsIt)
{
    StationIdentity station;
    station.name = "DL0ABC-JO62";
    station.has_position = true;
    station.latitude = -33.456;
    station.longitude = 13.4;
    station.norad = 43803;
    // Contains C0, the KISS frame end, and a byte with a leading zero digit: the form carries the
    // plain frame, so they become C0 and 0F in capital hex with no KISS escaping.
    const uint8_t frame[] = {0x8A, 0x0f, 0xC0};
    // 1710064383123 ms is 09:53:03.123 UTC on 2024-03-10, its colons written as %3A. Coordinates
    // lose their sign to a letter and are rounded to two decimals: -33.456 becomes 33.46S and 13.4
    // becomes 13.40E.
    EXPECT_EQ(sids_form(station, frame, 1710064383123),
              "noradID=43803&source=DL0ABC-JO62&timestamp=2024-03-10T09%3A53%3A03.123Z&frame=8A0FC0"
              "&locator=longLat&longitude=13.40E&latitude=33.46S");
    // The letter follows the sign of the value before rounding: -0.004 rounds to 0.00 and is still
    // W.
    EXPECT_EQ(sids_longitude(-0.004), "0.00W");
    // An empty identity lacks all three parts, and all are named in one message, not just the
    // first.
    EXPECT_EQ(submit_identity_missing(StationIdentity{}), "submitting needs --station --position --norad "
                                                          "(or ORBIRX_STATION, ORBIRX_POSITION, ORBIRX_NORAD)");
}

TEST(NetSubmit, KissSplitterTakesDataFramesOnly)
{
    // A data frame with both escapes, a timestamp frame, an empty frame, a frame cut in two reads.
    const uint8_t bytes[] = {0xC0, 0x00, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0, 0x09, 1, 2, 3, 4, 5, 6, 7, 8,
                             0xC0, 0xC0, 0x00, 0x41};
    // The end of the frame begun by the last bytes above. The splitter has to keep its 41 between
    // the two calls.
    const uint8_t rest[] = {0x42, 0xC0};
    KissSplitter splitter;
    std::vector<std::vector<uint8_t>> frames;
    // Copies each frame out, because a span is only a view of bytes held elsewhere, which may
    // change once the call returns.
    auto take = [&](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
    kiss_split(splitter, bytes, sizeof bytes, take);
    kiss_split(splitter, rest, sizeof rest, take);
    ASSERT_EQ(frames.size(), 2u);
    // DB DC is an escaped C0 and DB DD an escaped DB; the command byte 00 is not part of the frame
    // handed on.
    EXPECT_EQ(frames[0], (std::vector<uint8_t>{0x01, 0xC0, 0xDB}));
    EXPECT_EQ(frames[1], (std::vector<uint8_t>{0x41, 0x42}));
}

struct PageCase {
    const char* name;
    const char* text;
    bool ok;
    // The frames and faults expected also hold for refused pages, where both are 0.
    size_t frames;
    size_t faults;
    // True when the page has the field at all, even as null, which leaves next empty: a last page
    // can so be told from a bare array, which has no such field.
    bool has_next;
    const char* next;
};

TEST(NetPage, PagesTakenWholeOrNotAtAll)
{
    // In "bad results passed over" five of six entries are faults: a time that is none, a missing
    // time, the digit G, an empty frame and the number 7. The sixth is kept. "cut after a result"
    // holds one complete result and must still give none, since the array never closes.
    const PageCase cases[] = {
        {"bare array", R"([{"timestamp":"2024-03-10T09:53:03Z","frame":"8a0F","observer":"A"}])", true, 1, 0, false, ""},
        {"empty array", " [ ] ", true, 0, 0, false, ""},
        {"paged object", R"({"count":2,"next":"https://x/api/telemetry/?page=2","previous":null,"results":[)"
                         R"({"timestamp":"2024-03-10T09:53:03.5+01:00","frame":"00","observer":"\u00e9\ud83d\ude00","decoded":{"a":[1,2.5e3,true]}}]})",
         true, 1, 0, true, "https://x/api/telemetry/?page=2"},
        {"last page", R"({"next":null,"results":[]})", true, 0, 0, true, ""},
        {"bad results passed over", R"([{"timestamp":"yesterday","frame":"00"},{"frame":"00"},{"timestamp":"2024-03-10T09:53:03Z","frame":"0G"},)"
                                    R"({"timestamp":"2024-03-10T09:53:03Z","frame":""},7,{"timestamp":"2024-03-10T09:53:03Z","frame":"0102"}])",
         true, 1, 5, false, ""},
        {"cut in a string", R"([{"timestamp":"2024-03-10T09:53:03Z","frame":"8a)", false, 0, 0, false, ""},
        {"cut after a result", R"([{"timestamp":"2024-03-10T09:53:03Z","frame":"8a"},)", false, 0, 0, false, ""},
        {"cut object", R"({"next":null,"results":[])", false, 0, 0, false, ""},
        {"trailing bytes", R"([] [])", false, 0, 0, false, ""},
        {"no results", R"({"count":0,"next":null})", false, 0, 0, false, ""},
        {"next a number", R"({"next":5,"results":[]})", false, 0, 0, false, ""},
        {"html error page", "<h1>Server Error (500)</h1>", false, 0, 0, false, ""},
        {"control character", "[\"a\x01\"]", false, 0, 0, false, ""},
        {"too deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         false, 0, 0, false, ""},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        std::string error;
        EXPECT_EQ(read_page(c.text, page, error), c.ok) << error;
        // Checked for refused pages too, so nothing read before the error may be left in the page.
        EXPECT_EQ(page.frames.size(), c.frames);
        EXPECT_EQ(page.faults.size(), c.faults);
        EXPECT_EQ(page.has_next_field, c.has_next);
        EXPECT_EQ(page.next, c.next);
    }
    Page page;
    std::string error;
    ASSERT_TRUE(read_page(R"([{"timestamp":"2024-03-10T09:53:03.5+01:00","frame":"8a 0f","observer":"W1AW/p"}])", page, error));
    // 09:53:03.5 at +01:00 is 08:53:03.5 UTC, an hour before the time without an offset, and the
    // half second is kept as 500 ms. The space inside the hex is dropped and the digits are made
    // capitals.
    EXPECT_EQ(page.frames[0].time_ms, 1710060783500);
    EXPECT_EQ(page.frames[0].frame_hex, "8A0F");
    EXPECT_EQ(page.frames[0].observer, "W1AW/p");
}

// The observer's \u escapes: a pair is one character, a surrogate alone U+FFFD, and the
// escape after a lone high surrogate is its own character, not swallowed by it.
TEST(NetPage, ObserverEscapesDecodeToUtf8)
{
    struct Case {
        const char* name;
        // Written as raw strings, so the backslashes reach read_page as they are and it decodes
        // the escapes, not the C++ compiler.
        const char* escaped;
        // The expected UTF-8 bytes. For the pair, D83D and DE00 give 10000h + 3Dh * 400h + 200h =
        // 1F600h, which is F0 9F 98 80; EF BF BD is U+FFFD. The last string is in two parts
        // because an A directly after \xBD would be read as another hex digit.
        const char* observer;
    } cases[] = {
        {"pair", R"(\ud83d\ude00 DL0ABC)", "\xF0\x9F\x98\x80 DL0ABC"},
        {"lone low", R"(\udc00x)", "\xEF\xBF\xBDx"},
        {"lone high at the end", R"(x\ud800)", "x\xEF\xBF\xBD"},
        {"high before a plain escape", R"(\ud800\u0041)", "\xEF\xBF\xBD" "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        std::string error;
        std::string text = std::string(R"([{"timestamp":"2024-03-10T09:53:03Z","frame":"8a0f","observer":")") + c.escaped + "\"}]";
        ASSERT_TRUE(read_page(text, page, error)) << error;
        EXPECT_EQ(page.frames[0].observer, c.observer);
    }
}

TEST(NetHttp, LinkHeadersAndAddresses)
{
    EXPECT_EQ(link_next_target(R"(<https://x/a?page=3>; rel="next", <https://x/a?page=1>; rel="prev")"), "https://x/a?page=3");
    // The order of the links does not matter, rel may come without quotes, and the target is
    // returned as written, here a path still to be resolved.
    EXPECT_EQ(link_next_target(R"(<https://x/a?page=1>; rel="prev", </a?page=3>; rel=next)"), "/a?page=3");
    EXPECT_EQ(link_next_target(R"(<https://x/a?page=1>; rel="prev first")"), "");
    // rel may list several relations; one of them being next is enough.
    EXPECT_EQ(link_next_target(R"(<https://x/b>; rel="last next")"), "https://x/b");
    EXPECT_EQ(link_next_target("garbage"), "");
    std::string error;
    // https may go to any host, http only to this machine itself, by address or as localhost.
    EXPECT_TRUE(url_allowed("https://db.example.org/api/telemetry/", error));
    EXPECT_TRUE(url_allowed("http://127.0.0.1:8080/api/telemetry/", error));
    EXPECT_TRUE(url_allowed("http://localhost/api/", error));
    EXPECT_TRUE(url_allowed("http://[::1]:9/api/", error));
    EXPECT_FALSE(url_allowed("http://db.example.org/api/telemetry/", error));
    // The host is compared whole: this one merely begins with the loopback address.
    EXPECT_FALSE(url_allowed("http://127.0.0.1.evil.example/", error));
    EXPECT_FALSE(url_allowed("ftp://127.0.0.1/", error));
    EXPECT_FALSE(url_allowed("file:///etc/passwd", error));
    // The host's case does not count, and 443 is the port https has without one, so both are the
    // same origin; path and query play no part.
    EXPECT_TRUE(same_origin("https://x.org/api/?page=2", "https://X.org:443/api/telemetry/"));
    EXPECT_FALSE(same_origin("https://evil.org/api/?page=2", "https://x.org/api/"));
    EXPECT_FALSE(same_origin("http://x.org/api/", "https://x.org/api/"));
    // A target beginning with '/' replaces the path and the query and keeps scheme, host and port.
    EXPECT_EQ(resolve_url("http://127.0.0.1:5/api/telemetry/?a=1", "/api/telemetry/?page=2"), "http://127.0.0.1:5/api/telemetry/?page=2");
    // The address already has a query, so the new parameter follows an '&' and not a second '?',
    // and the colons in its value are escaped.
    EXPECT_EQ(url_with_query("https://x/api/?satellite=1", "start", "2024-03-10T09:53:03.000Z"),
              "https://x/api/?satellite=1&start=2024-03-10T09%3A53%3A03.000Z");
}

TEST(NetFetchState, SpansMergeAndLeaveWhatIsMissing)
{
    std::vector<Span> spans;
    add_span(spans, {100, 200});
    add_span(spans, {300, 400});
    // Starts just where the first span ends. The end is not part of a span, so the two touch
    // without a hole and become 100 to 250. The span 50 to 50 below is empty and adds nothing.
    add_span(spans, {200, 250});
    add_span(spans, {50, 50});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first_ms, 100);
    EXPECT_EQ(spans[0].end_ms, 250);
    // What is left of 0 to 500 around 100 to 250 and 300 to 400: 0 to 100, 250 to 300 and 400 to
    // 500.
    std::vector<Span> parts = uncovered(spans, 0, 500);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].end_ms, 100);
    EXPECT_EQ(parts[1].first_ms, 250);
    EXPECT_EQ(parts[1].end_ms, 300);
    EXPECT_EQ(parts[2].first_ms, 400);
    EXPECT_TRUE(uncovered(spans, 120, 240).empty());

    // The process number in the name keeps test runs going on at the same time out of each other's
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("net-state-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int dir_fd = open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    std::string error;
    ASSERT_TRUE(save_spans(dir_fd, 43803, spans, error)) << error;
    std::vector<Span> again;
    ASSERT_TRUE(load_spans(dir_fd, 43803, again, error));
    EXPECT_EQ(again.size(), 2u);
    // Spans are kept for each catalogue number. Having none for number 1 is no error, and the two
    // spans still in the vector from the load before must be gone afterwards.
    ASSERT_TRUE(load_spans(dir_fd, 1, again, error));
    EXPECT_TRUE(again.empty());
    close(dir_fd);
    std::filesystem::remove_all(dir);
}

class NetQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("net-queue-" + std::to_string(getpid()));
        // An earlier run that was killed may have left a queue under the same process number, and
        // its lines would be counted as waiting.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        dir_fd = open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    }
    void TearDown() override
    {
        close(dir_fd);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    int dir_fd = -1;
};

TEST_F(NetQueue, ALineLeavesOnlyWhenTakenAndSurvivesARestart)
{
    std::string error, line;
    uint64_t next = 0;
    {
        SubmitQueue queue;
        ASSERT_TRUE(queue_open(queue, dir_fd, error)) << error;
        EXPECT_FALSE(queue_next(queue, line, next));
        ASSERT_TRUE(queue_append(queue, "one"));
        ASSERT_TRUE(queue_append(queue, "two"));
        ASSERT_TRUE(queue_append(queue, "three"));
        // queue_next only shows the oldest line and sets next; the line leaves the queue when that
        // value is given to queue_taken. The same line would come again without it.
        ASSERT_TRUE(queue_next(queue, line, next));
        EXPECT_EQ(line, "one");
        queue_taken(queue, next);
        // Posted but not answered when the run ends: sent again after the restart.
        ASSERT_TRUE(queue_next(queue, line, next));
        EXPECT_EQ(line, "two");
        queue_close(queue);
    }
    // A kill in the middle of a line's write leaves a torn last line: no frame.
    std::ofstream(dir / ".orbirx-submit.queue", std::ios::app) << "fou";
    SubmitQueue queue;
    ASSERT_TRUE(queue_open(queue, dir_fd, error)) << error;
    // "two" and "three" wait: "one" was taken before the restart, and the torn "fou" has no line
    // end and does not count.
    EXPECT_EQ(queue.waiting, 2u);
    ASSERT_TRUE(queue_next(queue, line, next));
    EXPECT_EQ(line, "two");
    queue_taken(queue, next);
    ASSERT_TRUE(queue_next(queue, line, next));
    EXPECT_EQ(line, "three");
    // A refused line leaves the queue as a taken one does, but is kept in a file of its own,
    // checked below.
    queue_refused(queue, line, next);
    // Every line taken: the queue is emptied and starts again.
    EXPECT_EQ(std::filesystem::file_size(dir / ".orbirx-submit.queue"), 0u);
    EXPECT_EQ(queue.waiting, 0u);
    std::ifstream refused(dir / ".orbirx-submit.refused");
    std::string kept;
    std::getline(refused, kept);
    EXPECT_EQ(kept, "three");
    // The file was emptied, so the place to read from must have gone back to its start as well, or
    // this line would not be found.
    ASSERT_TRUE(queue_append(queue, "five"));
    ASSERT_TRUE(queue_next(queue, line, next));
    EXPECT_EQ(line, "five");
    queue_close(queue);
}

TEST_F(NetQueue, FullQueueRefusesAndSaysSo)
{
    SubmitQueue queue;
    std::string error;
    ASSERT_TRUE(queue_open(queue, dir_fd, error)) << error;
    // Fills the queue to its last place; each of these appends has to succeed.
    for (uint64_t i = 0; i < submit_queue_limit; ++i) ASSERT_TRUE(queue_append(queue, "f"));
    EXPECT_FALSE(queue_append(queue, "over"));
    EXPECT_FALSE(queue_append(queue, "over"));
    // Both lines refused are counted, although the note about the full queue comes once.
    EXPECT_EQ(queue.dropped, 2u);
    std::string notes = queue_take_notes(queue);
    EXPECT_NE(notes.find("the submission queue is full (100000 frames wait)"), std::string::npos) << notes;
    // The first line end is also the last character, so there is exactly one note for the two
    // refusals.
    EXPECT_EQ(notes.find('\n'), notes.size() - 1) << "said once";
    queue_close(queue);
}

}  // namespace
