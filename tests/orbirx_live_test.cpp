// orbirx's live state and long-poll holder, and its pages as answers, without a server:
// a held request is let go by the next change, by its time, by its client's hang-up or
// by the stop, and only once; what cannot be held is answered at once; the page counts
// as watched exactly while it asks; the pages answer from the live state and DIR, the
// live page being web/live.html byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "rx_http_pages.h"
#include "rx_live.h"

namespace {

// A request as the holder sees it: the hooks count what was done to it.
struct FakeRequest {
    std::atomic<int> suspended{0};
    std::atomic<int> resumed{0};
    int fds[2] = {-1, -1};  // [0] the server's socket, [1] the client's
    FakeRequest() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~FakeRequest()
    {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

void fake_suspend(void* request)
{
    ++static_cast<FakeRequest*>(request)->suspended;
}

void fake_resume(void* request)
{
    ++static_cast<FakeRequest*>(request)->resumed;
}

const RxHoldHooks fake_hooks{fake_suspend, fake_resume};

// Waits up to two seconds for `request` to be resumed.
bool resumed_soon(const FakeRequest& request)
{
    for (int i = 0; i < 200 && request.resumed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return request.resumed == 1;
}

bool readable(int fd)
{
    struct pollfd watch = {fd, POLLIN, 0};
    return poll(&watch, 1, 0) == 1;
}

TEST(OrbirxLive, AHeldRequestIsLetGoOnceByEachWayItCanEnd)
{
    struct Case {
        const char* how;
        int64_t hold_ms;
    };
    const Case cases[] = {{"change", 60000}, {"time", 50}, {"hang-up", 60000}, {"stop", 60000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RxLive live;
        ASSERT_EQ(live_start(live, fake_hooks, 4, c.hold_ms), 0);
        FakeRequest request;
        const uint64_t seen = live_view(live).stamp;
        ASSERT_TRUE(live_hold(live, &request, request.fds[0], seen));
        EXPECT_EQ(request.suspended, 1);
        const std::string how = c.how;
        if (how != "time") {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(request.resumed, 0) << "held until something happens";
        }
        if (how == "change") live_publish_results(live);
        if (how == "hang-up") {
            close(request.fds[1]);
            request.fds[1] = -1;
        }
        if (how == "stop") live_stop(live);
        EXPECT_TRUE(resumed_soon(request));
        live_stop(live);
        EXPECT_EQ(request.resumed, 1) << "never let go twice";
    }
}

TEST(OrbirxLive, WhatCannotBeHeldIsAnsweredAtOnce)
{
    RxLive idle;
    FakeRequest request;
    EXPECT_FALSE(live_hold(idle, &request, request.fds[0], 0)) << "no holder's thread";
    RxLive live;
    ASSERT_EQ(live_start(live, fake_hooks, 2, 60000), 0);
    const uint64_t seen = live_view(live).stamp;
    EXPECT_FALSE(live_hold(live, &request, request.fds[0], seen + 1)) << "a change it has not seen";
    FakeRequest first, second, third;
    EXPECT_TRUE(live_hold(live, &first, first.fds[0], seen));
    EXPECT_TRUE(live_hold(live, &second, second.fds[0], seen));
    EXPECT_FALSE(live_hold(live, &third, third.fds[0], seen)) << "beyond the limit";
    EXPECT_EQ(request.suspended + third.suspended, 0);
    live_stop(live);
    EXPECT_EQ(first.resumed + second.resumed, 2);
    EXPECT_FALSE(live_hold(live, &third, third.fds[0], seen)) << "stopped";
}

TEST(OrbirxLive, ChangesAreCountedOnceAndTheSameFiguresAreNone)
{
    RxLive live;
    RxLiveFigures figures;
    figures.recording = true;
    figures.pass = "pass-20261223-175004.raw";
    figures.bytes = 100;
    const uint64_t before = live_view(live).stamp;
    live_publish_figures(live, figures);
    live_publish_figures(live, figures);
    EXPECT_EQ(live_view(live).stamp, before + 1);
    figures.chunks = 3;
    live_publish_figures(live, figures);
    live_publish_picture(live, "png");
    EXPECT_EQ(live_view(live).stamp, before + 3);
    EXPECT_EQ(live_view(live).version, 1u);
    EXPECT_EQ(*live_picture(live), "png");
    EXPECT_EQ(live_view(live).figures.chunks, 3u);
}

TEST(OrbirxLive, IsWatchedWhileThePageAsksAndWakesTheLoopWhenItStarts)
{
    RxLive live;
    ASSERT_EQ(live_start(live, fake_hooks, 4, 60000), 0);
    live.watch_ms = 100;
    EXPECT_FALSE(live_watched(live));
    EXPECT_FALSE(readable(live_watch_fd(live)));
    live_note_watch(live);
    EXPECT_TRUE(readable(live_watch_fd(live))) << "the loop is woken";
    EXPECT_TRUE(live_watched(live));
    EXPECT_FALSE(readable(live_watch_fd(live))) << "and the wake-up taken";
    live_note_watch(live);
    EXPECT_FALSE(readable(live_watch_fd(live))) << "no wake-up while watched already";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(live_watched(live));
    FakeRequest request;
    ASSERT_TRUE(live_hold(live, &request, request.fds[0], live_view(live).stamp));
    EXPECT_TRUE(live_watched(live)) << "a held request watches";
}

std::string body_of(const RxReply& reply)
{
    return reply.shared ? *reply.shared : reply.text;
}

TEST(OrbirxPages, AnswerFromTheLiveStateAndDir)
{
    char dir_template[] = "/tmp/orbirx-pages-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::ofstream(dir + "/pass-20261223-175004.raw") << "KISS";
    RxLive live;
    RxPages pages;
    pages_reset(pages, live, dir);
    RxLiveFigures figures;
    figures.recording = true;
    figures.pass = "pass-20261223-175004.raw";
    figures.bytes = 4;
    live_publish_figures(live, figures);

    std::ifstream file(std::string(ORBIPLOT_SOURCE_DIR) + "/tools/orbirx/web/live.html", std::ios::binary);
    std::stringstream html;
    html << file.rdbuf();
    RxReply page = pages_answer(pages, "GET", "/", nullptr);
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(body_of(page), html.str()) << "the live page is web/live.html";

    RxReply status = pages_answer(pages, "GET", "/status", nullptr);
    EXPECT_EQ(std::string(status.type), "application/json");
    EXPECT_NE(body_of(status).find("\"recording\":true,\"pass\":\"pass-20261223-175004.raw\",\"bytes\":4,"),
              std::string::npos)
        << body_of(status);
    RxReply held = pages_answer(pages, "GET", "/status", "7");
    EXPECT_TRUE(held.hold);
    EXPECT_EQ(held.seen, 7u);
    EXPECT_FALSE(pages_answer(pages, "GET", "/status", "x7").hold);

    RxReply download = pages_answer(pages, "GET", "/pass-20261223-175004.raw", nullptr);
    ASSERT_GE(download.fd, 0);
    EXPECT_EQ(download.size, 4u);
    char bytes[8] = {};
    EXPECT_EQ(pread(download.fd, bytes, sizeof bytes, 0), 4);
    EXPECT_EQ(std::string(bytes), "KISS");

    EXPECT_EQ(pages_answer(pages, "GET", "/screen.png", nullptr).status, 404u) << "no picture yet";
    live_publish_picture(live, "picture");
    EXPECT_EQ(body_of(pages_answer(pages, "GET", "/screen.png", nullptr)), "picture");
    EXPECT_EQ(pages_answer(pages, "POST", "/", nullptr).status, 405u);
    EXPECT_EQ(pages_answer(pages, "GET", "/pass-20261223-175005.raw", nullptr).status, 404u);
    EXPECT_EQ(pages_answer(pages, "GET", "/%2e%2e/x", nullptr).status, 400u);
    unlink((dir + "/pass-20261223-175004.raw").c_str());
    rmdir(dir.c_str());
}

}  // namespace
