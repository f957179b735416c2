// orbirx's web pages as answers, apart from the server that sends them: a request's
// method, path and seen stamp in, an RxReply out (its status, type and body, or a file of
// DIR by its descriptor, or "hold this /status request"). The live page (web/live.html,
// embedded at build time) and /status come from the live state (rx_live.h), the archive
// pages and pictures from the archive producer (rx_http_archive.h); files are served from
// DIR only under the names route_request allows. Called from the server's threads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rx_http_archive.h"
#include "rx_live.h"

struct RxReply {
    unsigned status = 200;
    const char* type = "text/plain; charset=utf-8";
    std::string text;                            // the body, unless `shared` or `fd` is set
    std::shared_ptr<const std::string> shared;   // a body kept elsewhere (a cached page, the picture)
    int fd = -1;                                 // a file of DIR to send, owned by the reply
    uint64_t size = 0;                           // its size
    std::string disposition;                     // Content-Disposition, when not empty
    bool hold = false;                           // a /status request to hold until the change after `seen`
    uint64_t seen = 0;

    RxReply() = default;
    RxReply(RxReply&& other) noexcept;
    RxReply& operator=(RxReply&& other) noexcept;
    RxReply(const RxReply&) = delete;
    RxReply& operator=(const RxReply&) = delete;
    ~RxReply();
    // The descriptor handed over to whoever sends it (-1 when none).
    int take_fd();
};

struct RxPages {
    RxLive* live = nullptr;
    RxArchive archive;
};

// Serves `live` and the archive of DIR at `dir` (absolute).
void pages_reset(RxPages& pages, RxLive& live, const std::string& dir);
// The answer to `method` `path` (as it came on the request line, still escaped); `seen`
// is the request's seen argument (null when absent).
RxReply pages_answer(RxPages& pages, std::string_view method, std::string_view path, const char* seen);
// Whether the answer to `method` `path` takes long to make (a run of sxtool), so it is
// made away from the server's threads.
bool pages_slow(std::string_view method, std::string_view path);
// /status as it stands now (a held request let go is answered with this).
RxReply pages_status(RxPages& pages);
// A refusal with its status's short reason.
RxReply pages_refusal(unsigned status);
