// The recorder's byte path driven by a clock of the test's own: pass names from the UTC
// time with their variants, exclusive creation inside DIR, passes split at the gap but
// only between KISS frames, every byte in the file before its wake-up byte, the pipe
// closed at the pass's end, flushes on schedule; a DIR that fills up (bytes held in order
// and written when room returns, dropped and counted beyond the limit), pass files and
// DIRs that vanish; and the reconnect delays.
//
// A full DIR is a file size limit (RLIMIT_FSIZE, SIGXFSZ ignored): the file takes bytes
// up to the limit and then refuses them, with a short write first, as a full disk does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>

#include "rx_backoff.h"
#include "rx_recorder.h"
#include "rx_summary.h"
#include "synth/capture_synth.h"
#include "test_support.h"

namespace {

constexpr time_t utc_2026_12_23_175004 = 1798048204;
constexpr int64_t gap_ms = 1000;

// Test bytes in a readable form: '|' stands for FEND.
std::string k(std::string text)
{
    std::replace(text.begin(), text.end(), '|', '\xc0');
    return text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class OrbirxRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orbirx-recorder-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        parent = pattern;
        dir = parent + "/passes";
        ASSERT_EQ(0, mkdir(dir.c_str(), 0750));
        recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, gap_ms);
        ASSERT_GE(recorder.dir_fd, 0);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_limit);
    }
    void TearDown() override
    {
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        recorder_reset(recorder, -1, "", gap_ms);
        for (auto& [name, fd] : readers) close(fd);
        std::filesystem::remove_all(parent);
        std::filesystem::remove_all(parent + ".old");
    }
    // Files of this process grow to `bytes` at most: DIR is full there.
    void fill_at(rlim_t bytes)
    {
        struct rlimit limit = saved_limit;
        limit.rlim_cur = bytes;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    }
    void make_room() { ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved_limit)); }

    // Takes the pipes of new files, as orbirx hands them to orbiplot (a moved file's
    // reader replaces the old one).
    void take_handovers()
    {
        for (RxHandover& handover : recorder.handovers) {
            if (readers.count(handover.name)) close(readers[handover.name]);
            readers[handover.name] = handover.read_fd;
            fcntl(handover.read_fd, F_SETFL, O_NONBLOCK);
            order.push_back(handover.name);
            moved_handovers += handover.moved;
        }
        recorder.handovers.clear();
    }
    int feed(const std::string& bytes, int64_t now_ms, time_t utc = utc_2026_12_23_175004)
    {
        int events = recorder_bytes(recorder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms, utc);
        take_handovers();
        return events;
    }
    int tick(int64_t now_ms, time_t utc = utc_2026_12_23_175004)
    {
        int events = recorder_tick(recorder, now_ms, utc);
        take_handovers();
        return events;
    }
    // The notes since the last call, one a line.
    std::string notes()
    {
        std::string text;
        for (const std::string& line : recorder.notes) text += line + "\n";
        recorder.notes.clear();
        return text;
    }
    // What the reader of `name` finds in its pipe: "wake" when wake-ups wait, then "open"
    // (more may come) or "end" (the pass is over).
    std::string pipe_state(const std::string& name)
    {
        char drained[65536];
        std::string found;
        ssize_t n;
        while ((n = read(readers.at(name), drained, sizeof drained)) > 0) found = "wake ";
        return found + (n == 0 ? "end" : "open");
    }
    std::map<std::string, std::string> files(const std::string& where = "") const
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(where.empty() ? dir : where))
            found[entry.path().filename().string()] = read_file(entry.path().string());
        return found;
    }
    // The passes' files in the order they began.
    std::vector<std::string> passes_in_order() const
    {
        std::vector<std::string> contents;
        for (const std::string& name : order) contents.push_back(read_file(dir + "/" + name));
        return contents;
    }

    std::string parent;
    std::string dir;
    Recorder recorder;
    struct rlimit saved_limit;
    std::map<std::string, int> readers;
    std::vector<std::string> order;
    int moved_handovers = 0;
};

TEST(OrbirxPassName, FromTheUtcTime)
{
    struct Case {
        time_t utc;
        int variant;
        const char* name;
    };
    const Case cases[] = {
        {0, 1, "pass-19700101-000000.raw"},
        {utc_2026_12_23_175004, 1, "pass-20261223-175004.raw"},
        {utc_2026_12_23_175004, 2, "pass-20261223-175004-2.raw"},
        {utc_2026_12_23_175004, 99, "pass-20261223-175004-99.raw"},
        {951782400, 1, "pass-20000229-000000.raw"},  // a leap day
        {4102444799, 1, "pass-20991231-235959.raw"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, pass_name(c.utc, c.variant));
}

// A pass in the same second as an existing file takes the next variant; a symbolic link
// under a pass name (which could point outside DIR) is never followed; when all variants
// are taken nothing is created.
TEST_F(OrbirxRecorder, NamesAreNeverReused)
{
    write_file(dir + "/pass-20261223-175004.raw", "older pass");
    std::string outside = dir + "-outside";
    ASSERT_EQ(0, symlink(outside.c_str(), (dir + "/pass-20261223-175004-2.raw").c_str()));
    std::string name;
    int fd = create_pass_file(recorder.dir_fd, utc_2026_12_23_175004, name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ("pass-20261223-175004-3.raw", name);
    EXPECT_EQ("older pass", read_file(dir + "/pass-20261223-175004.raw"));
    EXPECT_FALSE(std::filesystem::exists(outside));

    for (int variant = 4; variant <= rx_name_variants; ++variant) write_file(dir + "/" + pass_name(utc_2026_12_23_175004, variant), "");
    EXPECT_EQ(-1, create_pass_file(recorder.dir_fd, utc_2026_12_23_175004, name));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(static_cast<size_t>(rx_name_variants), files().size());
}

// Gap 1000 ms, frames closed. Bytes 999 ms after the last stay in the pass; bytes exactly
// 1000 ms after it begin the next; the name is the UTC time of each pass's first byte.
TEST_F(OrbirxRecorder, PassesSplitAtTheGap)
{
    EXPECT_EQ(rx_event_started, feed(k("|Aab"), 0, 100));
    EXPECT_EQ(rx_event_none, feed("cd", 999, 101));
    EXPECT_EQ(rx_event_none, feed(k("ef|"), 1998, 102));
    EXPECT_EQ(rx_event_ended | rx_event_started, feed(k("|Bgh|"), 2998, 103));
    EXPECT_EQ(rx_event_none, tick(3997));
    EXPECT_EQ(rx_event_ended, tick(3998));
    EXPECT_EQ("pass-19700101-000140.raw ended: 9 bytes\npass-19700101-000143.raw ended: 5 bytes\n", notes());
    EXPECT_EQ(rx_event_none, tick(9000));
    EXPECT_EQ(rx_event_started, feed(k("|Cij|"), 9000, 100));  // the clock went back: a new name
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder, 0, utc_2026_12_23_175004));
    EXPECT_EQ(rx_event_none, recorder_end_pass(recorder, 0, utc_2026_12_23_175004));
    EXPECT_EQ(3u, recorder.passes_recorded);
    EXPECT_EQ((std::map<std::string, std::string>{{"pass-19700101-000140.raw", k("|Aabcdef|")},
                                                  {"pass-19700101-000143.raw", k("|Bgh|")},
                                                  {"pass-19700101-000140-2.raw", k("|Cij|")}}),
              files());
    for (const std::string& name : order) EXPECT_EQ("wake end", pipe_state(name)) << name;
}

// A gap that passes inside a frame (gap 1000 ms): the frame's bytes through its closing
// FEND stay in its pass, and that FEND opens the next pass too, unless the next bytes
// bring their own; without a FEND by one more gap the pass ends with its frame cut.
TEST_F(OrbirxRecorder, PassesSplitOnlyBetweenFrames)
{
    struct Step {
        int64_t ms;
        const char* bytes;  // nullptr: a tick; "end": the source ends
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> passes;
        int cut;  // passes whose summary says their last frame is cut
    };
    const Case cases[] = {
        {"frames closed at the gap", {{0, "|Aab|"}, {1000, "|Bcd|"}}, {"|Aab|", "|Bcd|"}, 0},
        {"the rest of the frame, then one", {{0, "|Aab"}, {1500, "cd||Bef|"}}, {"|Aabcd|", "|Bef|"}, 0},
        {"the rest, then a frame without its FEND", {{0, "|Aab"}, {1500, "cd|Bef|"}}, {"|Aabcd|", "|Bef|"}, 0},
        {"the closing FEND alone, a frame later", {{0, "|Aab"}, {1500, "cd|"}, {1600, "Bef|"}}, {"|Aabcd|", "|Bef|"}, 0},
        {"the rest in pieces", {{0, "|Aab"}, {1200, "c"}, {1900, "d"}, {1999, "|"}}, {"|Aabcd|"}, 0},
        {"no FEND within one more gap", {{0, "|Aab"}, {1999, nullptr}, {2000, nullptr}, {2100, "Bc|"}}, {"|Aab", "Bc|"}, 1},
        {"bytes without a FEND until then", {{0, "|Aab"}, {1500, "x"}, {1999, "y"}, {2000, "z|"}}, {"|Aabxy", "z|"}, 1},
        {"within the gap nothing splits", {{0, "|Aab"}, {999, "cd|"}, {1998, "|Bef|"}}, {"|Aabcd||Bef|"}, 0},
        {"the source ends inside a frame", {{0, "|Aab"}, {100, "end"}, {200, "cd|"}}, {"|Aab", "cd|"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, gap_ms);
        order.clear();
        std::string said;
        for (const Step& step : c.steps) {
            time_t utc = utc_2026_12_23_175004 + step.ms / 1000;
            if (!step.bytes)
                tick(step.ms, utc);
            else if (std::string(step.bytes) == "end")
                recorder_end_pass(recorder, step.ms, utc);
            else
                feed(k(step.bytes), step.ms, utc);
            said += notes();
        }
        recorder_end_pass(recorder, 0, utc_2026_12_23_175004);
        said += notes();
        std::vector<std::string> expected;
        for (const std::string& pass : c.passes) expected.push_back(k(pass));
        EXPECT_EQ(expected, passes_in_order());
        size_t cut = 0;
        for (size_t at = said.find("last frame cut"); at != std::string::npos; at = said.find("last frame cut", at + 1)) ++cut;
        EXPECT_EQ(static_cast<size_t>(c.cut), cut) << said;
        for (const auto& [name, content] : files()) std::filesystem::remove(dir + "/" + name);
    }
}

// --timestamps: each frame follows a timestamp frame of the time its first byte came (as
// gr-satellites writes it: command 09h, 8 bytes of milliseconds, big-endian), wherever
// the frame starts in the pieces the source hands over; bytes before the first FEND and
// runs of FENDs get none. Fault caught: a stamp inside a frame, or one per piece.
TEST_F(OrbirxRecorder, TimestampFramesBeforeEachFrame)
{
    auto stamp = [](int64_t ms) {
        std::string s = "\x09";
        for (int i = 7; i >= 0; --i) s += char(uint8_t(uint64_t(ms) >> (8 * i)));
        return s;
    };
    const int64_t t0 = int64_t(utc_2026_12_23_175004) * 1000;
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> pieces;  // at ms after t0, bytes ('|' FEND)
        std::string expected;                                 // '|' FEND, '@N' the stamp of t0 + N ms
    };
    const Case cases[] = {
        {"one frame", {{0, "|Aab|"}}, "|@0||Aab|"},
        {"two frames in one piece", {{0, "|Aab||Bc|"}}, "|@0||Aab||@0||Bc|"},
        {"a shared FEND", {{0, "|Aab|Bc|"}}, "|@0||Aab|@0||Bc|"},
        {"noise before the first FEND", {{0, "xy|Aab|"}}, "xy|@0||Aab|"},
        {"a frame over two pieces", {{0, "|Aa"}, {250, "b|Bc|"}}, "|@0||Aab|@250||Bc|"},
        {"the opening FEND alone", {{0, "|"}, {7, "Aab|"}}, "|@7||Aab|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, gap_ms);
        recorder.timestamps = true;
        order.clear();
        for (const auto& [ms, bytes] : c.pieces) {
            recorder.utc_ms = t0 + ms;
            feed(k(bytes), ms);
        }
        recorder_end_pass(recorder, 0, utc_2026_12_23_175004);
        std::string expected;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] != '@') {
                expected += c.expected[i] == '|' ? '\xc0' : c.expected[i];
                continue;
            }
            size_t end = c.expected.find('|', i);
            expected += stamp(t0 + std::stoll(c.expected.substr(i + 1, end - i - 1))) + '\xc0';
            i = end;
        }
        ASSERT_EQ(1u, passes_in_order().size());
        EXPECT_EQ(expected, passes_in_order()[0]);
        for (const auto& [name, content] : files()) std::filesystem::remove(dir + "/" + name);
    }
}

// The frames the recorder counts as it takes the bytes (the live page's figure) are those
// the summary counts in the pass file afterwards, pass by pass, whatever else the stream
// holds. 'D' is a data frame's command byte (00h), 'P' one of port 1 (10h), 'X' another
// command (06h). Faults caught: noise before the first FEND taken for a frame, a cut last
// frame left out, other commands or timestamp frames counted, the bytes that end a pass
// given to the next.
TEST_F(OrbirxRecorder, FramesCountedAsTheSummaryCountsThem)
{
    auto bytes = [](std::string text) {
        for (char& c : text) c = c == '|' ? '\xc0' : c == 'D' ? '\x00' : c == 'P' ? '\x10' : c == 'X' ? '\x06' : c;
        return text;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> pieces;  // at ms, bytes
        bool timestamps;
        std::vector<uint64_t> frames;  // of each pass, in order
    };
    const Case cases[] = {
        {"data frames", {{0, "|Dab||Dcd|"}}, false, {2}},
        {"noise before the first FEND", {{0, "xyz|Dab|"}}, false, {1}},
        {"other ports and commands", {{0, "|Pab||Xcd|Dd|"}}, false, {2}},
        {"runs of FENDs", {{0, "|||Dab|||"}}, false, {1}},
        {"a last frame cut", {{0, "|Dab||Dc"}}, false, {2}},
        {"a frame over pieces", {{0, "|D"}, {100, "ab"}, {200, "c|"}}, false, {1}},
        {"the command byte in the next piece", {{0, "|Dab|"}, {100, "Dc|"}, {200, "|"}, {300, "Xd|"}}, false, {2}},
        {"with timestamps", {{0, "|Dab||Dc|"}}, true, {2}},
        {"the gap inside a frame", {{0, "|Dab"}, {1500, "c|Dd|"}}, false, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, gap_ms);
        recorder.timestamps = c.timestamps;
        order.clear();
        std::vector<uint64_t> tallies;
        for (const auto& [ms, piece] : c.pieces) {
            if (feed(bytes(piece), ms) & rx_event_ended) tallies.push_back(recorder.last_ended.frames);
        }
        if (recorder_end_pass(recorder, 0, utc_2026_12_23_175004) & rx_event_ended)
            tallies.push_back(recorder.last_ended.frames);
        EXPECT_EQ(c.frames, tallies);
        std::vector<uint64_t> in_files;
        for (const std::string& name : order) {
            PassSummary summary;
            EXPECT_TRUE(summarize_capture_file(recorder.dir_fd, name, summary));
            in_files.push_back(summary.merged.frames);
        }
        EXPECT_EQ(c.frames, in_files);
        for (const auto& [name, content] : files()) std::filesystem::remove(dir + "/" + name);
    }
}

// The loop sleeps until recorder_deadline_ms: the files and DIR are looked at every
// second during a pass, a flush is due a sync period after the first unflushed byte, the
// gap a gap after the newest byte; an idle recorder never wakes.
TEST_F(OrbirxRecorder, DeadlinesAndFlushes)
{
    recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, 5000);
    EXPECT_EQ(-1, recorder_deadline_ms(recorder));
    feed("a", 100);
    const RxPass* pass = recorder_receiving(recorder);
    ASSERT_NE(nullptr, pass);
    EXPECT_TRUE(pass->dirty);
    EXPECT_EQ(100 + rx_check_period_ms, recorder_deadline_ms(recorder));
    EXPECT_EQ(rx_event_none, tick(1100));
    EXPECT_EQ(100 + rx_sync_period_ms, recorder_deadline_ms(recorder));
    feed("b", 1500);
    EXPECT_EQ(rx_event_none, tick(100 + rx_sync_period_ms));
    EXPECT_FALSE(pass->dirty);
    EXPECT_EQ(2100 + rx_check_period_ms, recorder_deadline_ms(recorder));
    // Bytes a sync period after the last flush are flushed by their own write.
    feed("c", 100 + 2 * rx_sync_period_ms - 1);
    EXPECT_TRUE(pass->dirty);
    feed("d", 100 + 2 * rx_sync_period_ms);
    EXPECT_FALSE(pass->dirty);
    recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, 800);
    feed(k("e|"), 0);
    EXPECT_EQ(800, recorder_deadline_ms(recorder));  // the gap comes before the next look
    feed("f", 100);
    EXPECT_EQ(rx_event_none, tick(900));  // the gap passed inside a frame
    EXPECT_EQ(rx_event_none, tick(1000));
    EXPECT_EQ(100 + 2 * 800, recorder_deadline_ms(recorder));  // one more gap
    EXPECT_EQ(rx_event_none, tick(1699));
    EXPECT_EQ(rx_event_ended, tick(1700));
    EXPECT_EQ(-1, recorder_deadline_ms(recorder));
}

// Each append is followed by one wake-up byte, and the bytes are already in the file when
// the reader sees it; a full pipe never blocks; the end of the pass is the pipe's end of
// file; a reader that went away (orbiplot killed) changes nothing for the recording.
TEST_F(OrbirxRecorder, WakeUpsFollowTheBytes)
{
    EXPECT_EQ(rx_event_started, recorder_bytes(recorder, reinterpret_cast<const uint8_t*>("xy"), 2, 0, 0));
    ASSERT_EQ(1u, recorder.handovers.size());
    int reader = recorder.handovers[0].read_fd;
    std::string name = recorder.handovers[0].name;
    recorder.handovers.clear();
    readers[name] = reader;
    EXPECT_EQ(FD_CLOEXEC, fcntl(reader, F_GETFD) & FD_CLOEXEC);
    char wake;
    ASSERT_EQ(1, read(reader, &wake, 1));
    EXPECT_EQ("xy", read_file(dir + "/" + name));
    fcntl(reader, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(-1, read(reader, &wake, 1));

    std::string expected = "xy";
    for (int i = 0; i < 100000; ++i) {  // far more wake-ups than a pipe holds
        feed("z", 1 + i / 1000);
        expected += 'z';
    }
    EXPECT_EQ(expected, read_file(dir + "/" + name));
    EXPECT_EQ("wake open", pipe_state(name));
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder, 0, utc_2026_12_23_175004));
    EXPECT_EQ("end", pipe_state(name));

    // The next pass's reader is gone at once: writing goes on (no SIGPIPE, no error).
    EXPECT_EQ(rx_event_started, feed("after", 10000));
    std::string second = order.back();
    close(readers[second]);
    readers.erase(second);
    EXPECT_EQ(rx_event_none, feed(" the reader", 10001));
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder, 0, utc_2026_12_23_175004));
    EXPECT_EQ("after the reader", read_file(dir + "/" + second));
}

// DIR fills up after 4 bytes of a pass: the rest is held, later bytes too (none jumps the
// queue), nothing is written before the retry a second later, and then all of it in
// order, with a wake-up. A pass that ends while its bytes are held stays open, its reader
// waiting, until they are in its file.
TEST_F(OrbirxRecorder, FullDirHoldsBytesInOrder)
{
    fill_at(4);
    EXPECT_EQ(rx_event_started, feed("0123456789", 0));
    std::string name = order.at(0);
    EXPECT_EQ("0123", read_file(dir + "/" + name));
    EXPECT_EQ("cannot write " + name + ": File too large; holding what comes in memory (at most 16 MiB in all) "
              "and trying again every second\n", notes());
    EXPECT_EQ(rx_event_none, feed("ab", 100));
    EXPECT_EQ(8u, recorder.held_bytes);
    EXPECT_EQ(1000, recorder_deadline_ms(recorder));
    make_room();
    EXPECT_EQ("wake open", pipe_state(name));
    EXPECT_EQ(rx_event_none, tick(999));
    EXPECT_EQ("0123", read_file(dir + "/" + name));
    EXPECT_EQ(rx_event_none, tick(1000));
    EXPECT_EQ("0123456789ab", read_file(dir + "/" + name));
    EXPECT_EQ("wake open", pipe_state(name));
    EXPECT_EQ(name + ": holding ends after 1 s, what was held is in the file\n", notes());
    EXPECT_EQ(0u, recorder.held_bytes);

    fill_at(13);
    EXPECT_EQ(rx_event_none, feed(k("cde|"), 1050));
    EXPECT_EQ(rx_event_ended, tick(2050));
    EXPECT_TRUE(contains(notes(), name + " ended: 16 bytes; 3 of them wait in memory until the file takes them\n"));
    EXPECT_TRUE(recorder_writing(recorder, name));
    EXPECT_EQ("wake open", pipe_state(name));
    EXPECT_EQ(rx_event_none, tick(3050));
    EXPECT_EQ("open", pipe_state(name));
    make_room();
    EXPECT_EQ(rx_event_none, tick(4050));
    EXPECT_EQ(k("0123456789abcde|"), read_file(dir + "/" + name));
    EXPECT_FALSE(recorder_writing(recorder, name));
    EXPECT_EQ("wake end", pipe_state(name));
    EXPECT_EQ(-1, recorder_deadline_ms(recorder));
}

// The limit counts over all passes: a pass that begins while the one before still holds
// bytes gets only what is left. Beyond it bytes are dropped, said once, counted, and
// the passes' summaries say they are incomplete; what is held is still written, in order,
// when room returns. Stopping while bytes are held says they are lost.
TEST_F(OrbirxRecorder, HoldLimitDropsAndCounts)
{
    recorder.hold_limit_bytes = 8;
    fill_at(0);
    feed(k("|Aab|"), 0);
    feed(k("|B|"), 500);  // 8 held
    feed(k("|cd|"), 600);  // dropped
    EXPECT_EQ(rx_event_ended | rx_event_started, feed(k("|Cxyz|"), 1600));
    std::string said = notes();
    EXPECT_TRUE(contains(said, order.at(0) + ": 8 bytes held in memory, the limit: what comes now is dropped")) << said;
    EXPECT_TRUE(contains(said, order.at(0) + " ended: 8 bytes; incomplete: 4 bytes dropped; 8 of them wait")) << said;
    EXPECT_TRUE(contains(said, order.at(1) + ": 8 bytes held in memory, the limit")) << said;
    make_room();
    tick(1600);
    said = notes();
    EXPECT_EQ(order.at(0) + ": holding ends after 1 s, what was held is in the file; 4 bytes beyond the limit were "
              "dropped: the pass is incomplete\n", said);
    EXPECT_EQ(std::vector<std::string>({k("|Aab||B|"), ""}), passes_in_order());

    feed("more", 1700);
    tick(2600);
    EXPECT_TRUE(contains(notes(), order.at(1) + ": holding ends after 1 s, what was held is in the file; 6 bytes"));
    fill_at(4);
    feed("held", 2700);
    recorder_finish(recorder, 2800, utc_2026_12_23_175004);
    said = notes();
    EXPECT_TRUE(contains(said, order.at(1) + " ended: 8 bytes, its last frame cut (no closing FEND came); "
                                                  "incomplete: 6 bytes dropped; 4 of them wait")) << said;
    EXPECT_TRUE(contains(said, order.at(1) + ": 4 bytes could not be written (cannot write " + order.at(1) +
                                   ": File too large) and are lost: the pass is incomplete"))
        << said;
    EXPECT_EQ(std::vector<std::string>({k("|Aab||B|"), "more"}), passes_in_order());
    EXPECT_TRUE(recorder.passes.empty());
    EXPECT_EQ(0u, recorder.held_bytes);
    EXPECT_EQ("wake end", pipe_state(order.at(1)));
}

// A pass whose file cannot be made at all (every name of its second taken) holds its
// bytes without a file, is named by its start in the notes, and gets its file, and its
// reader, at the next try: named after the present second.
TEST_F(OrbirxRecorder, PassWithoutAFileYet)
{
    for (int variant = 1; variant <= rx_name_variants; ++variant) write_file(dir + "/" + pass_name(utc_2026_12_23_175004, variant), "");
    EXPECT_EQ(rx_event_none, feed(k("|Aab"), 0));
    EXPECT_TRUE(order.empty());
    EXPECT_EQ("cannot create a pass file in " + dir + ": File exists; holding what comes in memory (at most 16 MiB in all) "
              "and trying again every second\n", notes());
    feed(k("cd|"), 10);
    EXPECT_EQ(rx_event_ended, tick(1010));
    EXPECT_EQ("the pass of 2026-12-23 17:50:04 UTC (no file yet) ended: 7 bytes; 7 of them wait in memory until the file "
              "takes them\n", notes());
    EXPECT_EQ(rx_event_started, tick(2010, utc_2026_12_23_175004 + 2));
    ASSERT_EQ(std::vector<std::string>{"pass-20261223-175006.raw"}, order);
    EXPECT_EQ(k("|Aabcd|"), read_file(dir + "/pass-20261223-175006.raw"));
    EXPECT_EQ("wake end", pipe_state(order[0]));
}

// Within a second of a pass file or DIR vanishing, the pass goes on in a new file that
// starts with every byte received so far, under the same name in DIR as its path names
// it now (made again when it is gone); the old reader's pipe ends and a new one is handed
// over. A DIR that cannot be made again (its parent gone too) is a failure.
TEST_F(OrbirxRecorder, VanishedFilesAndDirsAreMadeAgain)
{
    struct Case {
        const char* name;
        void (*vanish)(const std::string& dir, const std::string& file);
        const char* said;
        unsigned mode;  // DIR's permissions afterwards, less the umask: one made again has the old ones
    };
    const Case cases[] = {
        {"the pass file deleted", [](const std::string& d, const std::string& f) { std::filesystem::remove(d + "/" + f); },
         "vanished from DIR (deleted or moved away): the pass goes on in a new pass-20261223-175004.raw", 0750},
        {"DIR deleted", [](const std::string& d, const std::string&) { std::filesystem::remove_all(d); },
         "vanished (deleted or moved away): made it again", 0750},
        {"DIR moved away", [](const std::string& d, const std::string&) { std::filesystem::rename(d, d + ".old"); },
         "went with DIR: the pass goes on in a new pass-20261223-175004.raw, which starts with the 5 bytes received before",
         0750},
        {"DIR replaced", [](const std::string& d, const std::string&) {
             std::filesystem::remove_all(d);
             std::filesystem::create_directory(d);
         },
         "is another directory now: the pass files go on there", 0777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A gap longer than the test, so that only the look every second acts.
        recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, 60000);
        order.clear();
        moved_handovers = 0;
        feed(k("|Aab|"), 0);
        std::string name = order.at(0);
        int old_reader = dup(readers[name]);
        notes();
        c.vanish(dir, name);
        EXPECT_EQ(rx_event_none, tick(999));
        EXPECT_EQ(rx_event_moved | rx_event_started, tick(1000));
        std::string said = notes();
        EXPECT_TRUE(contains(said, c.said)) << said;
        EXPECT_EQ(std::vector<std::string>{name}, recorder.moved);
        recorder.moved.clear();
        EXPECT_EQ(1, moved_handovers);
        feed(k("|Bc|"), 1100);
        EXPECT_EQ(k("|Aab||Bc|"), read_file(dir + "/" + name));
        struct stat info;
        ASSERT_EQ(0, stat(dir.c_str(), &info));
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(c.mode & ~mask, info.st_mode & 0777);
        // The old run's pipe ends; the new one wakes and ends with the pass.
        char drained[64];
        while (read(old_reader, drained, sizeof drained) > 0) {
        }
        EXPECT_EQ(0, read(old_reader, drained, sizeof drained));
        close(old_reader);
        recorder_end_pass(recorder, 0, utc_2026_12_23_175004);
        EXPECT_EQ("wake end", pipe_state(name));
        std::filesystem::remove_all(dir + ".old");
        std::filesystem::remove(dir + "/" + name);
    }

    // Between passes a vanished DIR is made again when the next pass begins.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(rx_event_started, feed("x", 5000));
    EXPECT_EQ("x", read_file(dir + "/" + order.back()));
    notes();

    std::filesystem::remove_all(parent);
    EXPECT_EQ(rx_event_failed, tick(6000) & rx_event_failed);
    EXPECT_FALSE(std::filesystem::exists(parent));
    EXPECT_EQ("DIR " + dir + " vanished and cannot be made again: No such file or directory; what the passes still open "
              "in it hold is lost with it", recorder.error);
}

// Delays double from a quarter second to the 30 s cap; they start again from the bottom
// only after a connection that delivered bytes or stayed up for the cap, so a server that
// accepts and closes at once keeps the delay growing.
TEST(OrbirxBackoff, GrowsToTheCapAndResets)
{
    RxBackoff backoff;
    backoff_reset(backoff);
    std::vector<int64_t> delays;
    for (int i = 0; i < 10; ++i) delays.push_back(backoff_failed(backoff, 0));
    EXPECT_EQ((std::vector<int64_t>{250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}), delays);

    backoff_connected(backoff, 1000);
    EXPECT_EQ(30000, backoff_failed(backoff, 1001));  // accepted and closed at once
    backoff_connected(backoff, 2000);
    backoff_delivered(backoff);
    EXPECT_EQ(250, backoff_failed(backoff, 2001));
    EXPECT_EQ(500, backoff_failed(backoff, 2002));
    backoff_connected(backoff, 10000);
    EXPECT_EQ(1000, backoff_failed(backoff, 10000 + rx_backoff_cap_ms - 1));
    backoff_connected(backoff, 50000);
    EXPECT_EQ(250, backoff_failed(backoff, 50000 + rx_backoff_cap_ms));
}


// The spectrum chunks the recorder counts for the live page are those of each pass's own
// file, when a pass ends inside a frame: the bytes through that frame's FEND (which come
// after the gap, in the read that also begins the next pass, or alone in it) count for
// the pass they end, never for the next. Faults caught: the ending bytes' chunk lost, or
// counted for the next pass; the next pass's chunks counted from the old frame's tail.
TEST_F(OrbirxRecorder, ChunksCountedForThePassTheirBytesEnd)
{
    SynthPlan plan;
    plan.seed = 5;
    const std::string capture = synth_capture(plan);  // blocks 0 to 4: 64 chunks
    // Within the 40th frame: the gap passes there.
    size_t cut = 0;
    for (int fends = 0; fends < 80 && cut < capture.size(); ++cut) fends += capture[cut] == '\xc0';
    cut += 20;
    const size_t frame_end = capture.find('\xc0', cut) + 1;
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, size_t>> pieces;  // at ms, up to this byte of the capture
    };
    const Case cases[] = {
        {"the frame's end and the next pass in one read", {{0, cut}, {1500, capture.size()}}},
        {"the frame's end alone in its read", {{0, cut}, {1500, frame_end}, {1600, capture.size()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_reset(recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir, gap_ms);
        recorder.count_chunks = true;
        order.clear();
        std::vector<uint64_t> counted, slots;
        size_t from = 0;
        for (const auto& [ms, to] : c.pieces) {
            if (feed(capture.substr(from, to - from), ms) & rx_event_ended) {
                counted.push_back(recorder.last_ended.chunks);
                slots.push_back(recorder.last_ended.slots);
            }
            from = to;
        }
        if (recorder_end_pass(recorder, 0, utc_2026_12_23_175004) & rx_event_ended) {
            counted.push_back(recorder.last_ended.chunks);
            slots.push_back(recorder.last_ended.slots);
        }
        std::vector<uint64_t> in_files;
        for (const std::string& content : passes_in_order()) {
            RxPassChunks chunks;
            chunks_take(chunks, reinterpret_cast<const uint8_t*>(content.data()), content.size());
            in_files.push_back(chunks.chunks);
        }
        ASSERT_EQ(2u, in_files.size());
        EXPECT_EQ(in_files, counted);
        EXPECT_EQ(64u, counted[0] + counted[1]) << "each chunk once, in one pass or the other";
        EXPECT_EQ((std::vector<uint64_t>{64, 64}), slots);
        for (const auto& [name, content] : files()) std::filesystem::remove(dir + "/" + name);
    }
}

}  // namespace
