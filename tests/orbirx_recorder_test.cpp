// The recorder's byte path driven by a clock of the test's own: pass names from the UTC
// time with their variants, exclusive creation inside DIR, passes split at the gap (and
// not a millisecond before), every byte in the file before its wake-up byte, the pipe
// closed at the pass's end, flushes on schedule, write failures reported; and the
// reconnect delays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>

#include "rx_backoff.h"
#include "rx_recorder.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

constexpr time_t utc_2026_12_23_175004 = 1798048204;

class OrbirxRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orbirx-recorder-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir_fd, 0);
        recorder_reset(recorder, dir_fd, 1000);
    }
    void TearDown() override
    {
        recorder_reset(recorder, -1, 1000);
        for (int fd : taken) close(fd);
        close(dir_fd);
        std::filesystem::remove_all(dir);
    }
    // Takes the read end of a pass that just started, as orbirx hands it to orbiplot.
    int take_handover()
    {
        int fd = recorder.handover_fd;
        recorder.handover_fd = -1;
        taken.push_back(fd);
        return fd;
    }
    int feed(const std::string& bytes, int64_t now_ms, time_t utc = utc_2026_12_23_175004)
    {
        int events = recorder_bytes(recorder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms, utc);
        if (events & rx_event_started) take_handover();
        return events;
    }
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            found[entry.path().filename().string()] = read_file(entry.path().string());
        return found;
    }

    std::string dir;
    int dir_fd = -1;
    Recorder recorder;
    std::vector<int> taken;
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
    int fd = create_pass_file(dir_fd, utc_2026_12_23_175004, name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ("pass-20261223-175004-3.raw", name);
    EXPECT_EQ("older pass", read_file(dir + "/pass-20261223-175004.raw"));
    EXPECT_FALSE(std::filesystem::exists(outside));

    for (int variant = 4; variant <= rx_name_variants; ++variant) write_file(dir + "/" + pass_name(utc_2026_12_23_175004, variant), "");
    EXPECT_EQ(-1, create_pass_file(dir_fd, utc_2026_12_23_175004, name));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(static_cast<size_t>(rx_name_variants), files().size());
}

// Gap 1000 ms. Bytes 999 ms after the last stay in the pass; bytes exactly 1000 ms after
// it begin the next; the name is the UTC time of each pass's first byte.
TEST_F(OrbirxRecorder, PassesSplitAtTheGap)
{
    EXPECT_EQ(rx_event_started, feed("\xc0\x00"s "ab", 0, 100));
    EXPECT_EQ(rx_event_none, feed("cd", 999, 101));
    EXPECT_EQ(rx_event_none, feed("ef\xc0", 1998, 102));
    EXPECT_EQ(rx_event_ended | rx_event_started, feed("\xc0\x00"s "gh", 2998, 103));
    EXPECT_EQ(rx_event_none, recorder_tick(recorder, 3997));
    EXPECT_EQ(rx_event_ended, recorder_tick(recorder, 3998));
    EXPECT_EQ(rx_event_none, recorder_tick(recorder, 9000));
    EXPECT_EQ(rx_event_started, feed("ij", 9000, 100));  // the clock went back: a new name
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder));
    EXPECT_EQ(rx_event_none, recorder_end_pass(recorder));
    EXPECT_EQ(3u, recorder.passes_recorded);
    EXPECT_EQ((std::map<std::string, std::string>{{"pass-19700101-000140.raw", "\xc0\x00"s "abcdef\xc0"},
                                                  {"pass-19700101-000143.raw", "\xc0\x00"s "gh"},
                                                  {"pass-19700101-000140-2.raw", "ij"}}),
              files());
}

// The loop sleeps until recorder_deadline_ms: the flush is due a sync period after the
// first unflushed byte, the gap a gap after the newest byte; an idle recorder never wakes.
TEST_F(OrbirxRecorder, DeadlinesAndFlushes)
{
    recorder_reset(recorder, dir_fd, 5000);
    EXPECT_EQ(-1, recorder_deadline_ms(recorder));
    feed("a", 100);
    EXPECT_TRUE(recorder.pass.dirty);
    EXPECT_EQ(100 + rx_sync_period_ms, recorder_deadline_ms(recorder));
    feed("b", 1500);
    EXPECT_EQ(100 + rx_sync_period_ms, recorder_deadline_ms(recorder));
    EXPECT_EQ(rx_event_none, recorder_tick(recorder, 100 + rx_sync_period_ms));
    EXPECT_FALSE(recorder.pass.dirty);
    EXPECT_EQ(1500 + 5000, recorder_deadline_ms(recorder));
    // Bytes a sync period after the last flush are flushed by their own write.
    feed("c", 100 + 2 * rx_sync_period_ms - 1);
    EXPECT_TRUE(recorder.pass.dirty);
    feed("d", 100 + 2 * rx_sync_period_ms);
    EXPECT_FALSE(recorder.pass.dirty);
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder));
    EXPECT_EQ(-1, recorder_deadline_ms(recorder));
    EXPECT_EQ("abcd", recorder.ended_name.empty() ? "" : read_file(dir + "/" + recorder.ended_name));
}

// Each append is followed by one wake-up byte, and the bytes are already in the file when
// the reader sees it; a full pipe never blocks; the end of the pass is the pipe's end of
// file; a reader that went away (orbiplot killed) changes nothing for the recording.
TEST_F(OrbirxRecorder, WakeUpsFollowTheBytes)
{
    EXPECT_EQ(rx_event_started, recorder_bytes(recorder, reinterpret_cast<const uint8_t*>("xy"), 2, 0, 0));
    int reader = take_handover();
    std::string name = recorder.handover_name;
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
    char drained[65536];
    while (read(reader, drained, sizeof drained) > 0) {
    }
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder));
    fcntl(reader, F_SETFL, 0);
    EXPECT_EQ(0, read(reader, &wake, 1));

    // The next pass's reader is gone at once: writing goes on (no SIGPIPE, no error).
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(rx_event_started, feed("after", 10000));
    close(taken.back());
    taken.pop_back();
    EXPECT_EQ(rx_event_none, feed(" the reader", 10001));
    std::string second = recorder.pass.name;
    EXPECT_EQ(rx_event_ended, recorder_end_pass(recorder));
    EXPECT_EQ("after the reader", read_file(dir + "/" + second));
}

// A pass file that cannot take the bytes (disk full) is reported, not passed over.
TEST_F(OrbirxRecorder, WriteFailureIsReported)
{
    feed("a", 0);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    dup2(full, recorder.pass.fd);
    close(full);
    EXPECT_EQ(rx_event_failed, feed("b", 1) & rx_event_failed);
    EXPECT_NE(std::string::npos, recorder.error.find("cannot write pass-")) << recorder.error;
}

// A DIR that is gone when a pass begins: no pass, the reason given.
TEST_F(OrbirxRecorder, MissingDirIsReported)
{
    std::filesystem::remove_all(dir);
    EXPECT_EQ(rx_event_failed, feed("a", 0));
    EXPECT_FALSE(recorder.in_pass);
    EXPECT_NE(std::string::npos, recorder.error.find("cannot create a pass file")) << recorder.error;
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

}  // namespace
