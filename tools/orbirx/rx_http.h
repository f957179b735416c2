// orbirx's web server (--http): libmicrohttpd serving the pages (rx_http_pages.h) from
// threads of its own, and the glue between them: a request's bytes to a page's answer,
// a held /status request suspended and resumed for the live state's holder
// (rx_live.h), each request's time bounded (rx_http_guard.h). Nothing of the protocol is
// parsed here. The limits that keep one client from holding the pages for everyone are
// chosen in rx_http.cpp and documented in docs/live.md. The poll loop owns an RxHttp for
// the run and publishes into its `live`.
#pragma once
#include <string>

#include "rx_http_guard.h"
#include "rx_http_pages.h"
#include "rx_http_workers.h"
#include "rx_live.h"

struct MHD_Daemon;

struct RxHttp {
    MHD_Daemon* daemon = nullptr;
    unsigned connection_limit = 0;  // as chosen at the start (rx_http.cpp)
    int64_t request_ms = 10000;     // a request's time (rx_http_guard.h); shorter only in tests
    unsigned idle_s = 10;           // a connection's longest silence; shorter only in tests
    RxLive live;
    RxPages pages;
    RxGuard guard;
    RxWorkers workers;  // make the slow pages
};

// Starts serving on `address` (numeric, IPv4 or IPv6) and `port`, the files of DIR at
// `dir_path`. 0 serving; -1 with `error` naming the address and the reason.
int http_start(RxHttp& http, const std::string& address, const std::string& port, const std::string& dir_path,
               std::string& error);
// Stops serving (no-op when not started).
void http_stop(RxHttp& http);
// The port served on (the one the system chose for port 0); -1 when not serving.
int http_port(const RxHttp& http);
