// The host's views of the screen: each call reaches every view with its own user pointer,
// standard output is offered in turn until a view takes it and otherwise written as usual,
// and a wait sleeps on the views' descriptors too, no longer than their next due frame.
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/host_views.h"
#include "pc/dos/dos_files.h"

namespace {

// What one view saw, in order: "tick", "step", "redraw", "done NAME", "out TEXT", "ready",
// "close".
struct Seen {
    std::vector<std::string> calls;
    bool takes_output = false;     // standard_output takes what it is given
    int step = -1;                 // what wait_step answers
    int fd = -1;                   // a descriptor it asks to be woken for
    short ready_events = 0;        // what became ready on it in the last poll
};

// Every call of a view, each noted in the Seen its user pointer leads to (the log shared
// by all views, so the order across views shows too).
struct Noting {
    std::vector<std::string>* log;
    Seen* seen;
    std::string name;
    void note(const std::string& what) const
    {
        seen->calls.push_back(what);
        log->push_back(name + " " + what);
    }
};

HostView noting_view(Noting& n)
{
    HostView v{};
    v.user = &n;
    v.tick = [](void* u) { static_cast<Noting*>(u)->note("tick"); };
    v.wait_step = [](void* u) {
        static_cast<Noting*>(u)->note("step");
        return static_cast<Noting*>(u)->seen->step;
    };
    v.redraw_now = [](void* u) { static_cast<Noting*>(u)->note("redraw"); };
    v.file_done = [](void* u, const char* name) { static_cast<Noting*>(u)->note(std::string("done ") + name); };
    v.standard_output = [](void* u, const void* data, size_t count) {
        static_cast<Noting*>(u)->note("out " + std::string(static_cast<const char*>(data), count));
        return static_cast<Noting*>(u)->seen->takes_output;
    };
    v.descriptors = [](void* u, struct pollfd* fds, int room) {
        const Seen& s = *static_cast<Noting*>(u)->seen;
        if (s.fd < 0 || room < 1) return 0;
        fds[0] = {s.fd, POLLIN, 0};
        return 1;
    };
    v.ready = [](void* u, const struct pollfd* fds, int count) {
        static_cast<Noting*>(u)->note("ready");
        static_cast<Noting*>(u)->seen->ready_events = count == 1 ? fds[0].revents : short(-1);
    };
    v.close = [](void* u) { static_cast<Noting*>(u)->note("close"); };
    return v;
}

class HostViewsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        host_clear_views();
    }
    void TearDown() override
    {
        host_clear_views();
        for (int fd : pipes) close(fd);
        ProgramTest::TearDown();
    }
    // A pipe whose ends are closed at the end of the test: {read, write}.
    std::pair<int, int> make_pipe()
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        pipes.push_back(p[0]);
        pipes.push_back(p[1]);
        return {p[0], p[1]};
    }
    std::vector<int> pipes;
};

TEST_F(HostViewsTest, EveryCallReachesEachViewWithItsOwnUserAndCloseGoesLastFirst)
{
    std::vector<std::string> log;
    Seen a, b;
    Noting na{&log, &a, "a"}, nb{&log, &b, "b"};
    EXPECT_FALSE(host_views_tick_wanted());
    ASSERT_EQ(host_add_view(noting_view(na)), 1);
    HostView quiet{};  // a view with nothing to do between files (the snapshot's kind)
    quiet.file_done = [](void* u, const char*) { static_cast<std::vector<std::string>*>(u)->push_back("quiet done"); };
    quiet.user = &log;
    ASSERT_EQ(host_add_view(quiet), 1);
    ASSERT_EQ(host_add_view(noting_view(nb)), 1);
    EXPECT_TRUE(host_views_tick_wanted());
    a.step = 30;
    b.step = 12;
    host_views_tick();
    EXPECT_EQ(host_views_wait_step(), 12) << "the nearest frame due";
    host_views_redraw_now();
    host_views_file_done("pass.raw");
    host_views_close();
    const std::vector<std::string> want = {"a tick",   "b tick",        "a step",     "b step",
                                           "a redraw", "b redraw",      "a done pass.raw", "quiet done",
                                           "b done pass.raw", "b close", "a close"};
    EXPECT_EQ(log, want);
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

// Standard output: each view is offered the text until one takes it; one that does not
// sees it all the same (the mirror keeps the line it must write again). Through the DOS
// service, text no view takes reaches standard output once, whole.
TEST_F(HostViewsTest, StandardOutputIsOfferedInTurnUntilAViewTakesIt)
{
    std::vector<std::string> log;
    Seen a, b, c;
    Noting na{&log, &a, "a"}, nb{&log, &b, "b"}, nc{&log, &c, "c"};
    host_add_view(noting_view(na));
    host_add_view(noting_view(nb));
    host_add_view(noting_view(nc));
    b.takes_output = true;
    EXPECT_TRUE(host_views_standard_output("hi", 2));
    EXPECT_EQ(log, (std::vector<std::string>{"a out hi", "b out hi"}));
    b.takes_output = false;
    log.clear();
    EXPECT_FALSE(host_views_standard_output("x\n", 2));
    EXPECT_EQ(log, (std::vector<std::string>{"a out x\n", "b out x\n", "c out x\n"}));

    struct Case {
        const char* name;
        bool taken;
        const char* reaches;  // what standard output gets
    };
    for (const Case& k : {Case{"no view takes it", false, "spectrum saved\n"}, Case{"a view takes it", true, ""}}) {
        SCOPED_TRACE(k.name);
        b.takes_output = k.taken;
        log.clear();
        const auto [read_end, write_end] = make_pipe();
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(write_end, STDOUT_FILENO);
        dos_capture_stdout(nullptr);
        dos_route_stdout(host_views_standard_output);
        dos_stdout_text("spectrum saved\n");
        dos_route_stdout(nullptr);
        dos_capture_stdout(&stdout_text);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(write_end);
        pipes.pop_back();
        std::string got;
        char buffer[64];
        for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
        EXPECT_EQ(got, k.reaches);
        EXPECT_EQ(log.front(), "a out spectrum saved\n") << "offered once, whole";
        EXPECT_EQ(std::count(log.begin(), log.end(), "a out spectrum saved\n"), 1);
    }
}

// A wait sleeps on the caller's descriptors and the views': a view's descriptor wakes it
// and reaches that view alone; the caller's wakes it and the views see nothing ready; and
// with nothing ready it sleeps no longer than the nearest frame a view has due.
TEST_F(HostViewsTest, AWaitWakesForTheViewsDescriptorsAndTheirDueFrames)
{
    std::vector<std::string> log;
    Seen a, b;
    Noting na{&log, &a, "a"}, nb{&log, &b, "b"};
    const auto [a_read, a_write] = make_pipe();
    const auto [own_read, own_write] = make_pipe();
    a.fd = a_read;
    host_add_view(noting_view(na));
    host_add_view(noting_view(nb));

    ASSERT_EQ(write(a_write, "x", 1), 1);
    struct pollfd own = {own_read, POLLIN, 0};
    EXPECT_EQ(host_views_poll(&own, 1, -1), 1);
    EXPECT_EQ(own.revents, 0);
    EXPECT_EQ(a.ready_events & POLLIN, POLLIN);
    EXPECT_EQ(std::count(b.calls.begin(), b.calls.end(), "ready"), 0) << "b asked for no descriptor";
    char sink;
    ASSERT_EQ(read(a_read, &sink, 1), 1);

    ASSERT_EQ(write(own_write, "y", 1), 1);
    a.ready_events = -1;
    EXPECT_EQ(host_views_poll(&own, 1, -1), 1);
    EXPECT_EQ(own.revents & POLLIN, POLLIN);
    EXPECT_EQ(a.ready_events, 0) << "the view is told its descriptor is not ready";
    ASSERT_EQ(read(own_read, &sink, 1), 1);

    // Nothing ready: a view with a frame due in 1 ms ends a wait without a limit.
    a.calls.clear();
    b.step = 1;
    EXPECT_EQ(host_views_poll(&own, 1, -1), 0);
    EXPECT_EQ(std::count(a.calls.begin(), a.calls.end(), "step"), 1);
    // A check that must not sleep asks for no frame.
    a.calls.clear();
    EXPECT_EQ(host_views_poll(&own, 1, 0), 0);
    EXPECT_EQ(std::count(a.calls.begin(), a.calls.end(), "step"), 0);
}

}  // namespace
