// orbirx's web pages (--http): the pass in progress as orbiplot draws it, and the archive
// of DIR. libmicrohttpd serves them from threads of its own; the poll loop only hands
// over what it has (the newest picture of the screen, the pass's figures) under a lock
// held for a copy, so no browser, however slow, ever holds up a byte of the recording.
// The live page's /status is a long poll: a request that names the change it has seen
// waits, its connection suspended and no thread blocked, until the next change, so an
// open page costs nothing between passes.
// The archive pages and the spectrum pictures are sxtool's (run as a process, found
// beside orbirx or on PATH as orbiplot is); files are served from DIR only under the
// names route_request allows.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// What the live page says of the pass.
struct RxLiveFigures {
    bool recording = false;    // a pass takes bytes now
    std::string pass;          // its file, or the last pass's once it ended
    uint64_t bytes = 0;        // bytes received so far
    uint64_t frames = 0;       // KISS frames so far
    time_t last_frame_utc = 0; // when the newest frame ended; 0 none yet
    time_t ended_utc = 0;      // when the last pass ended; 0 while it goes on or before any
    std::string station;       // --station: the name the station's frames carry
    bool submitting = false;   // --submit: frames go to the telemetry server
    uint64_t submitted = 0;    // frames the server took (this run)
    uint64_t waiting = 0;      // frames in the queue, not yet taken
};

// Starts serving on `address` (numeric, IPv4 or IPv6) and `port`, the files of DIR at
// `dir_path`. 0 serving; -1 with `error` naming the address and the reason.
int http_start(const std::string& address, const std::string& port, const std::string& dir_path, std::string& error);
// Stops serving (no-op when not started).
void http_stop();
// The newest picture of orbiplot's screen (a PNG).
void http_publish_picture(std::string&& png);
void http_publish_figures(const RxLiveFigures& figures);
// A run of orbiplot ended: the last pass's spectrum files may have changed.
void http_publish_results();
// Whether the live page is watched now (a /status request held, or one of its requests
// within the last few seconds): orbiplot's pictures are taken only then, and orbiplot
// makes no new one while the last is not taken. The descriptor becomes readable when the
// page is watched again after nobody did (-1 when not serving); http_watched clears it.
int http_watch_fd();
bool http_watched();
