// The pages that take long to make (the archive pages and spectrum pictures, each a run of
// sxtool) are made by threads of their own, never by the server's: their connections are
// suspended meanwhile, so however many of them a client asks for, the live page, /status,
// the screen's picture and downloads are still answered at once. A bounded queue; a job
// the queue has no room for is refused, and one still queued when the server stops is
// cancelled. The server is reached through two hooks only, as the holder's is (rx_live.h).
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct RxJob {
    void* request = nullptr;       // the server's connection, resumed once the job is done
    std::function<void()> make;    // makes the answer, on a worker's thread
    std::function<void()> cancel;  // gives the answer of a job that will not be made
};

struct RxWorkers {
    std::mutex lock;  // guards the rest but the threads
    std::condition_variable wake;
    std::deque<RxJob> queue;
    size_t queue_limit = 0;
    bool stopping = false;
    void (*suspend)(void* request) = nullptr;
    void (*resume)(void* request) = nullptr;
    std::vector<std::thread> threads;

    RxWorkers() = default;
    RxWorkers(const RxWorkers&) = delete;
    RxWorkers& operator=(const RxWorkers&) = delete;
    ~RxWorkers();
};

void workers_start(RxWorkers& workers, unsigned threads, size_t queue_limit, void (*suspend)(void*),
                   void (*resume)(void*));
// Queues `job`, its request suspended first; false (nothing suspended) when the queue is
// full or no thread runs.
bool workers_take(RxWorkers& workers, RxJob&& job);
// Cancels the jobs still queued, lets the ones being made finish, ends the threads.
void workers_stop(RxWorkers& workers);
