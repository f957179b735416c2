// orbirx's live state and long-poll holder, and its pages as answers, without a server:
// a held request is let go by the next change, by its time, by its client's hang-up or
// by the stop, and only once; what cannot be held is answered at once; the page counts
// as watched exactly while it asks; the pages answer from the live state and DIR, the
// live page being web/live.html byte for byte; a client's request time is bounded: its
// socket shut down when the request has not come whole in time, never while one is answered
// and never after the server closed it; the pass's spectrum chunks are counted as
// orbiplot stores them, however the bytes are cut; the slow pages are made by threads of
// their own, within a bounded queue.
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

#include "rx_http_guard.h"
#include "rx_http_pages.h"
#include "rx_http_workers.h"
#include "rx_live.h"
#include "rx_pass_chunks.h"
#include "synth/capture_synth.h"

namespace {

// A request as the holder sees it: the hooks count what was done to it.
struct FakeRequest {
    // Both counts are atomic because the resume hook can run on a holder's or worker's thread
    // while the test's own thread polls the value.
    std::atomic<int> suspended{0};
    std::atomic<int> resumed{0};
    int fds[2] = {-1, -1};  // [0] the server's socket, [1] the client's
    FakeRequest() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    // Closes only what is still open. A test that closes one end early sets its entry to -1, or
    // this would close the same number twice and perhaps hit a descriptor opened since.
    ~FakeRequest()
    {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

// The pointer comes back as void, so every request given to a holder or to workers with these
// hooks must be a FakeRequest.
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
    // 200 rounds of 10 ms make the two seconds; the loop ends early at the first resume.
    for (int i = 0; i < 200 && request.resumed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Compares with exactly 1, so a request already resumed twice fails here as well as one never
    // resumed.
    return request.resumed == 1;
}

bool readable(int fd)
{
    // A timeout of 0 only asks for the present state and reads nothing, so asking does not itself
    // take a waiting wake-up.
    struct pollfd watch = {fd, POLLIN, 0};
    return poll(&watch, 1, 0) == 1;
}

TEST(OrbirxLive, AHeldRequestIsLetGoOnceByEachWayItCanEnd)
{
    struct Case {
        const char* how;
        int64_t hold_ms;
    };
    // 60000 ms lies far beyond the two seconds resumed_soon waits, so in those cases only the
    // named event can let the request go. Only "time" has a hold short enough, 50 ms, to run out
    // by itself.
    const Case cases[] = {{"change", 60000}, {"time", 50}, {"hang-up", 60000}, {"stop", 60000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RxLive live;
        ASSERT_EQ(live_start(live, fake_hooks, 4, c.hold_ms), 0);
        FakeRequest request;
        // The stamp is taken before the hold and nothing is published in between, so the request
        // has seen the newest state and there is a reason to hold it.
        const uint64_t seen = live_view(live).stamp;
        ASSERT_TRUE(live_hold(live, &request, request.fds[0], seen));
        EXPECT_EQ(request.suspended, 1);
        const std::string how = c.how;
        // The "time" case skips this check: its 50 ms could run out during the 30 ms sleep on a
        // busy machine, and the check would then fail by chance.
        if (how != "time") {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(request.resumed, 0) << "held until something happens";
        }
        if (how == "change") live_publish_results(live);
        if (how == "hang-up") {
            // Closing the client's end is the hang-up itself. The -1 keeps the destructor from
            // closing that number again.
            close(request.fds[1]);
            request.fds[1] = -1;
        }
        if (how == "stop") live_stop(live);
        EXPECT_TRUE(resumed_soon(request));
        // In the "stop" case this is the second stop, which must do no harm. In the others it
        // gives the holder a last chance to resume the request wrongly, so the count below is
        // final.
        live_stop(live);
        EXPECT_EQ(request.resumed, 1) << "never let go twice";
    }
}

TEST(OrbirxLive, WhatCannotBeHeldIsAnsweredAtOnce)
{
    RxLive idle;
    FakeRequest request;
    // This state never went through live_start, so a request held here would have nobody to resume
    // it.
    EXPECT_FALSE(live_hold(idle, &request, request.fds[0], 0)) << "no holder's thread";
    RxLive live;
    ASSERT_EQ(live_start(live, fake_hooks, 2, 60000), 0);
    const uint64_t seen = live_view(live).stamp;
    // The stamp differs from the current one, 1 ahead of it, so the client does not have the
    // present state and gets its answer now.
    EXPECT_FALSE(live_hold(live, &request, request.fds[0], seen + 1)) << "a change it has not seen";
    FakeRequest first, second, third;
    EXPECT_TRUE(live_hold(live, &first, first.fds[0], seen));
    EXPECT_TRUE(live_hold(live, &second, second.fds[0], seen));
    EXPECT_FALSE(live_hold(live, &third, third.fds[0], seen)) << "beyond the limit";
    // A refused request must not have been suspended either: the caller answers it at once, and no
    // resume would follow for it.
    EXPECT_EQ(request.suspended + third.suspended, 0);
    live_stop(live);
    EXPECT_EQ(first.resumed + second.resumed, 2);
    EXPECT_FALSE(live_hold(live, &third, third.fds[0], seen)) << "stopped";
}

// Publishing works without live_start. The stamp rises by 1 for the first figures, by 0 for their
// repetition, by 1 for the changed chunks and by 1 for the picture, which makes before + 3;
// version is 1 after the one picture.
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
    // Shortened so that the 150 ms sleep below outlasts the watch.
    live.watch_ms = 100;
    EXPECT_FALSE(live_watched(live));
    EXPECT_FALSE(readable(live_watch_fd(live)));
    live_note_watch(live);
    EXPECT_TRUE(readable(live_watch_fd(live))) << "the loop is woken";
    // live_watched does two things: it tells whether the page is watched and it empties the
    // wake-up descriptor. The order of these lines matters, as the descriptor has to be seen
    // readable before this call and not after it.
    EXPECT_TRUE(live_watched(live));
    EXPECT_FALSE(readable(live_watch_fd(live))) << "and the wake-up taken";
    live_note_watch(live);
    EXPECT_FALSE(readable(live_watch_fd(live))) << "no wake-up while watched already";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(live_watched(live));
    FakeRequest request;
    // The watch noted earlier has run out by now, so only the held request can make the next check
    // true.
    ASSERT_TRUE(live_hold(live, &request, request.fds[0], live_view(live).stamp));
    EXPECT_TRUE(live_watched(live)) << "a held request watches";
}

// Whether the client's end of `request` saw the server's end shut down, within `ms`.
bool cut_within(const FakeRequest& request, int ms)
{
    struct pollfd watch = {request.fds[1], POLLIN, 0};
    // A poll that times out returns 0, which means the connection was not cut in that time.
    if (poll(&watch, 1, ms) != 1) return false;
    char byte;
    // A read of 0 bytes is the end of the stream, as a shut down peer leaves it; a byte of data
    // would give 1 and not count as a cut.
    return read(request.fds[1], &byte, 1) == 0;
}

TEST(OrbirxGuard, ARequestNotWholeInTimeLosesItsConnectionAndNoOtherDoes)
{
    RxGuard guard;
    ASSERT_EQ(guard_start(guard, 100), 0);
    FakeRequest silent, answered, kept_alive, closed;
    // All four clocks start here with 100 ms each; what is reported next decides which of them
    // keep running.
    for (FakeRequest* r : {&silent, &answered, &kept_alive, &closed}) guard_opened(guard, r, r->fds[0]);
    // The last argument says whether a body is still to come. With false the request is whole and
    // its clock stops; with true, as for the body below, it goes on.
    guard_requested(guard, &answered, false);
    guard_requested(guard, &kept_alive, false);
    guard_closed(guard, &closed);
    EXPECT_TRUE(cut_within(silent, 1000)) << "a request that never came";
    // Waits three times the guard's 100 ms, so a clock still running for this request would show.
    // By then the closed one is past its time too, and a look of 0 ms is enough for it.
    EXPECT_FALSE(cut_within(answered, 300)) << "a request being answered";
    EXPECT_FALSE(cut_within(closed, 0)) << "a connection the server closed";
    // The answer starts the time for the next request on the same connection, which never comes.
    guard_answered(guard, &kept_alive);
    EXPECT_TRUE(cut_within(kept_alive, 1000)) << "no next request after the answer";
    FakeRequest body;
    guard_opened(guard, &body, body.fds[0]);
    guard_requested(guard, &body, true);
    EXPECT_TRUE(cut_within(body, 1000)) << "a body still to come";
    // The three are silent, kept_alive and body.
    EXPECT_EQ(guard_cut(guard), 3u);
}

TEST(OrbirxPassChunks, CountsTheChunksOfTheFirstSpectrumInItsRange)
{
    struct Case {
        const char* what;
        SynthPlan plan;
        uint64_t chunks, slots;
    };
    auto plan = [](auto change) {
        SynthPlan p;
        p.seed = 7;
        change(p);
        return p;
    };
    // A block has 16 chunks and end_block is not part of the range, so blocks 0 to 4 give 4 * 16 =
    // 64 and block 2 to 3 gives 16. Chunks left out lower the count but not the slots: 62 of 64.
    const Case cases[] = {
        {"all of blocks 0 to 4", plan([](SynthPlan&) {}), 64, 64},
        {"two left out", plan([](SynthPlan& p) { p.missing_chunks = {0, 63}; }), 62, 64},
        {"repeated, shuffled, other spectra and noise", plan([](SynthPlan& p) {
             p.first_block = 2, p.end_block = 3, p.repeat_percent = 50, p.shuffle = true;
             p.other_numbers = {9}, p.noise_stretches = 3, p.random_samples = true, p.photo_frames = 4;
         }), 16, 16},
        {"no header frame", plan([](SynthPlan& p) { p.header = false; }), 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string capture = synth_capture(c.plan);
        const auto* bytes = reinterpret_cast<const uint8_t*>(capture.data());
        // The whole capture at once, then single bytes, then sevens, so that frames and their
        // escapes are cut at many places and the counts must stay the same.
        for (size_t piece : {capture.size(), size_t{1}, size_t{7}}) {
            RxPassChunks chunks;
            for (size_t at = 0; at < capture.size(); at += piece)
                chunks_take(chunks, bytes + at, std::min(piece, capture.size() - at));
            EXPECT_EQ(chunks.chunks, c.chunks) << "in pieces of " << piece;
            EXPECT_EQ(chunks_slots(chunks), c.slots);
        }
    }
    RxPassChunks none;
    const uint8_t header_only[] = {0xC0, 0x00, 0xC0};
    chunks_take(none, header_only, sizeof header_only);
    EXPECT_EQ(chunks_slots(none), 0u) << "no data frame, no range";
}

TEST(OrbirxWorkers, MakeSlowPagesAwayFromTheServerAndCancelWhatWaitsAtTheStop)
{
    RxWorkers workers;
    FakeRequest idle;
    EXPECT_FALSE(workers_take(workers, RxJob{&idle, [] {}, [] {}})) << "no thread";
    // One thread and room for two waiting jobs: with the first being made, the fourth job is one
    // too many.
    workers_start(workers, 1, 2, fake_suspend, fake_resume);
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);  // the first job waits on it
    FakeRequest first, second, third, fourth;
    std::atomic<int> made{0}, cancelled{0};
    auto job = [&](FakeRequest& r, bool wait) {
        // wait is captured by value because it is a parameter of this lambda and gone when the job
        // runs; the gate and the counters outlive the jobs and are taken by reference.
        return RxJob{&r, [&, wait] {
                         if (wait) std::lock_guard<std::mutex> pass(gate);
                         ++made;
                     },
                     [&] { ++cancelled; }};
    };
    ASSERT_TRUE(workers_take(workers, job(first, true)));
    auto queued = [&] {
        std::lock_guard<std::mutex> hold(workers.lock);
        return workers.queue.size();
    };
    // Waits, up to half a second, until the thread has taken the first job out of the queue. While
    // it still lay there, the third job would find the queue full.
    for (int i = 0; i < 100 && queued() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(workers_take(workers, job(second, false)));
    ASSERT_TRUE(workers_take(workers, job(third, false)));
    EXPECT_FALSE(workers_take(workers, job(fourth, false))) << "the queue is full";
    EXPECT_EQ(fourth.suspended, 0);
    EXPECT_EQ(first.suspended + second.suspended + third.suspended, 3);
    // The stop waits for the job being made, and that job waits for the gate this thread holds.
    // Called directly here, it would never return.
    std::thread stop([&] { workers_stop(workers); });
    // Gives the stop time to begin before the gate opens; otherwise the thread could finish the
    // first job and go on to the second, and made would be 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closed.unlock();
    stop.join();
    EXPECT_EQ(made, 1) << "the job being made is finished";
    EXPECT_EQ(cancelled, 2) << "the queued ones are cancelled";
    EXPECT_EQ(first.resumed + second.resumed + third.resumed, 3) << "and every one resumed";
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
    // The temporary stream is closed at the end of this statement, so the 4 bytes are in the file
    // before the pages look for it.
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
    // The last argument is the stamp the client has seen. The pages do not hold the request
    // themselves: the reply carries hold and the stamp for the caller to act on. A value that is
    // no number, as "x7" below, is answered without holding.
    RxReply held = pages_answer(pages, "GET", "/status", "7");
    EXPECT_TRUE(held.hold);
    EXPECT_EQ(held.seen, 7u);
    EXPECT_FALSE(pages_answer(pages, "GET", "/status", "x7").hold);

    RxReply download = pages_answer(pages, "GET", "/pass-20261223-175004.raw", nullptr);
    ASSERT_GE(download.fd, 0);
    EXPECT_EQ(download.size, 4u);
    // Zeroed and longer than the file, so the 4 bytes read are followed by a terminator and can be
    // compared as a string.
    char bytes[8] = {};
    EXPECT_EQ(pread(download.fd, bytes, sizeof bytes, 0), 4);
    EXPECT_EQ(std::string(bytes), "KISS");

    EXPECT_EQ(pages_answer(pages, "GET", "/screen.png", nullptr).status, 404u) << "no picture yet";
    live_publish_picture(live, "picture");
    EXPECT_EQ(body_of(pages_answer(pages, "GET", "/screen.png", nullptr)), "picture");
    EXPECT_EQ(pages_answer(pages, "POST", "/", nullptr).status, 405u);
    EXPECT_EQ(pages_answer(pages, "GET", "/pass-20261223-175005.raw", nullptr).status, 404u);
    // The escapes decode to "..", a path leading out of DIR: refused as a bad request, not looked
    // up and reported as missing.
    EXPECT_EQ(pages_answer(pages, "GET", "/%2e%2e/x", nullptr).status, 400u);
    // The file goes first, as rmdir removes only an empty directory.
    unlink((dir + "/pass-20261223-175004.raw").c_str());
    rmdir(dir.c_str());
}

}  // namespace
