// The host's views of the screen: each call reaches every view in the order they were
// added (closes the last first), the nearest frame due bounds a wait, and standard output
// is seen by every view and goes on the emulated screen (DOS's console device) while one
// shows that screen where it would go, else to standard output as usual.
#include "test_support.h"

#include <algorithm>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/views/host_views.h"
#include "pc/dos/dos_files.h"
#include "pc/video/video.h"

namespace {

// What the views saw, in order, each call with its view's name: "a poll", "b wait",
// "a now", "a done NAME", "a out TEXT", "b close". The views keep no pointer of their own,
// so two fixed views stand for any.
struct Seen {
    std::vector<std::string> log;
    int step[2] = {-1, -1};          // what each view's draw(wait) answers
    bool on_screen[2] = {false, false};  // what each view's standard_output answers
};

Seen seen;

template <int I>
HostView noting_view()
{
    HostView v{};
    v.draw = [](ViewDraw when) {
        const char* what = when == ViewDraw::poll ? "poll" : when == ViewDraw::wait ? "wait" : "now";
        seen.log.push_back(std::string(I == 0 ? "a " : "b ") + what);
        return when == ViewDraw::wait ? seen.step[I] : -1;
    };
    v.file_done = [](const char* capture) { seen.log.push_back(std::string(I == 0 ? "a " : "b ") + "done " + capture); };
    v.standard_output = [](const void* data, size_t count) {
        seen.log.push_back(std::string(I == 0 ? "a " : "b ") + "out " + std::string(static_cast<const char*>(data), count));
        return seen.on_screen[I];
    };
    v.close = [] { seen.log.push_back(std::string(I == 0 ? "a " : "b ") + "close"); };
    return v;
}

class HostViewsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        host_clear_views();
        seen = Seen{};
    }
    void TearDown() override
    {
        host_clear_views();
        ProgramTest::TearDown();
    }
};

TEST_F(HostViewsTest, EveryCallReachesEachViewInTurnAndCloseGoesLastFirst)
{
    EXPECT_FALSE(host_views_draw_wanted());
    ASSERT_EQ(host_add_view(noting_view<0>()), 1);
    HostView quiet{};  // a view with nothing to do between files (the snapshot's kind)
    quiet.file_done = [](const char*) { seen.log.push_back("quiet done"); };
    ASSERT_EQ(host_add_view(quiet), 1);
    EXPECT_TRUE(host_views_draw_wanted());
    ASSERT_EQ(host_add_view(noting_view<1>()), 1);
    seen.step[0] = 30;
    seen.step[1] = 12;
    EXPECT_EQ(host_views_draw(ViewDraw::poll), -1);
    EXPECT_EQ(host_views_draw(ViewDraw::wait), 12) << "the nearest frame due";
    host_views_draw(ViewDraw::now);
    host_views_file_done("pass.raw");
    host_views_close();
    const std::vector<std::string> want = {"a poll", "b poll", "a wait", "b wait", "a now", "b now",
                                           "a done pass.raw", "quiet done", "b done pass.raw", "b close", "a close"};
    EXPECT_EQ(seen.log, want);
}

TEST_F(HostViewsTest, TheHostKeepsAsManyViewsAsItCanAndSaysWhenFull)
{
    int added = 0;
    while (host_add_view(HostView{}) == 1 && added < 100) ++added;
    EXPECT_GT(added, 2);
    EXPECT_LT(added, 100);
    host_clear_views();
    EXPECT_EQ(host_add_view(HostView{}), 1);
}

// Through the DOS service: every view sees the text once, whole; while one shows the
// emulated screen it goes there (the console device writes it at the cursor, CR LF for
// LF) and not to standard output.
TEST_F(HostViewsTest, StandardOutputIsSeenByEveryViewAndGoesOnTheScreenWhileOneShowsIt)
{
    host_add_view(noting_view<0>());
    host_add_view(noting_view<1>());
    struct Case {
        const char* name;
        bool on_screen;
        const char* reaches;  // what standard output gets
    };
    for (const Case& k : {Case{"no view shows the screen", false, "spectrum saved\n"},
                          Case{"a view shows the screen", true, ""}}) {
        SCOPED_TRACE(k.name);
        seen.log.clear();
        seen.on_screen[1] = k.on_screen;
        set_video_mode(3);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        dos_capture_stdout(nullptr);
        dos_route_stdout(host_views_standard_output);
        dos_stdout_text("spectrum saved\n");
        dos_route_stdout(nullptr);
        dos_capture_stdout(&stdout_text);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(ends[1]);
        std::string got;
        char buffer[64];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
        close(ends[0]);
        EXPECT_EQ(got, k.reaches);
        EXPECT_EQ(seen.log, (std::vector<std::string>{"a out spectrum saved\n", "b out spectrum saved\n"}));
        const std::string row(reinterpret_cast<const char*>(video.chars.data()), 14);
        EXPECT_EQ(row == "spectrum saved", k.on_screen) << row;
        EXPECT_EQ(video.cursor_row, k.on_screen ? 1 : 0);
        EXPECT_EQ(video.cursor_column, 0);
    }
}

// A wait sleeps on the caller's descriptors, no longer than the nearest frame a view has
// due; a check that must not sleep asks for no frame.
TEST_F(HostViewsTest, AWaitWakesForTheCallersDescriptorsAndTheViewsDueFrames)
{
    host_add_view(noting_view<0>());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "y", 1), 1);
    struct pollfd own = {ends[0], POLLIN, 0};
    EXPECT_EQ(host_views_poll(&own, 1, -1), 1);
    EXPECT_EQ(own.revents & POLLIN, POLLIN);
    char sink;
    ASSERT_EQ(read(ends[0], &sink, 1), 1);

    seen.step[0] = 1;
    seen.log.clear();
    EXPECT_EQ(host_views_poll(&own, 1, -1), 0) << "a frame due in 1 ms ends a wait without a limit";
    EXPECT_EQ(own.revents, 0);
    EXPECT_EQ(std::count(seen.log.begin(), seen.log.end(), "a wait"), 1);
    seen.log.clear();
    EXPECT_EQ(host_views_poll(&own, 1, 0), 0);
    EXPECT_TRUE(seen.log.empty());
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
