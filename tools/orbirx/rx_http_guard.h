// The time a web client is given to make its request: from the connection's start, or
// from the end of the answer before on a kept-alive one, the request line and header (and
// the body of a method that may carry one) must have come within `request_ms`, or its
// socket is shut down and the server, seeing it end, closes the connection. libmicrohttpd
// times out only silence; this bounds a client that sends one byte a second, or
// connects and sends nothing, to its own connection for a bounded time. The server tells
// the guard of each connection's start, request, answer and close; a thread of the
// guard's own sleeps until the earliest deadline. Kept apart from the server, so it is
// tested on plain sockets.
#pragma once
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

struct RxGuarded {
    int fd;               // the connection's socket, owned by the server
    int64_t deadline_ms;  // when it is shut down; -1 while a request is being answered
};

struct RxGuard {
    std::mutex lock;  // guards the rest but the thread and the descriptor
    std::unordered_map<const void*, RxGuarded> open;  // by the server's connection
    int64_t request_ms = 10000;
    int64_t planned_ms = -1;  // when the thread wakes next; -1 when it sleeps until told
    bool stopping = false;
    uint64_t cut = 0;         // connections shut down for their time so far
    int wake_fd = -1;
    std::thread thread;

    RxGuard() = default;
    RxGuard(const RxGuard&) = delete;
    RxGuard& operator=(const RxGuard&) = delete;
    ~RxGuard();
};

// 0 when the guard's thread runs.
int guard_start(RxGuard& guard, int64_t request_ms);
void guard_stop(RxGuard& guard);
// A connection began: its request's time begins.
void guard_opened(RxGuard& guard, const void* connection, int fd);
// Its request came whole (`more` when a body may still follow, which keeps the time running).
void guard_requested(RxGuard& guard, const void* connection, bool more);
// Its answer was sent, or the request ended otherwise: the next request's time begins.
void guard_answered(RxGuard& guard, const void* connection);
// The server closed it: its socket is never touched again.
void guard_closed(RxGuard& guard, const void* connection);
// Connections shut down for their time so far.
uint64_t guard_cut(RxGuard& guard);
