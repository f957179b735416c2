// orbirx's web server (--http): libmicrohttpd serving the pages (rx_http_pages.h) from
// threads of its own, and the glue between them: a request's bytes to a page's answer,
// a held /status request suspended and resumed for the live state's holder
// (rx_live.h). Nothing of the protocol is parsed here. The poll loop owns an RxHttp for
// the run and publishes into its `live`.
#pragma once
#include <string>

#include "rx_http_pages.h"
#include "rx_live.h"

struct MHD_Daemon;

struct RxHttp {
    MHD_Daemon* daemon = nullptr;
    RxLive live;
    RxPages pages;
};

// Starts serving on `address` (numeric, IPv4 or IPv6) and `port`, the files of DIR at
// `dir_path`. 0 serving; -1 with `error` naming the address and the reason.
int http_start(RxHttp& http, const std::string& address, const std::string& port, const std::string& dir_path,
               std::string& error);
// Stops serving (no-op when not started).
void http_stop(RxHttp& http);
