// What the run gives the web pages (--http) and takes from them: the pass's figures as
// the recorder has them, orbiplot's pictures from their pipe, and whether anybody watches
// (orbiplot's pictures are taken only then, and orbiplot makes no new one while the last
// is not taken). The run owns one feed; without --http every call is a no-op, so the poll
// loop makes one call per event and asks nothing about the option.
#pragma once
#include <memory>
#include <string>

#include "rx_live.h"
#include "rx_records.h"
#include "rx_screen.h"

struct RxHttp;

struct RxLiveFeed {
    std::unique_ptr<RxHttp> http;  // null without --http
    RxLiveFigures figures;         // as last published
    RxScreenFrames screen_frames;  // the picture being put back together from the pipe

    RxLiveFeed();
    RxLiveFeed(RxLiveFeed&&) noexcept;
    RxLiveFeed& operator=(RxLiveFeed&&) noexcept;
    ~RxLiveFeed();
};

// Serves the pages on `address`:`port` for DIR at `dir_path`. 0 serving; -1 with `error`.
int feed_start(RxLiveFeed& feed, const std::string& address, const std::string& port, const std::string& dir_path,
               std::string& error);
// Stops serving (no-op when not serving).
void feed_stop(RxLiveFeed& feed);
bool feed_serving(const RxLiveFeed& feed);

// The recorder took bytes or a pass began or ended: the pass taking bytes (its bytes,
// frames and spectrum chunks as the recorder counted them), else the last one and when it
// ended, with the figures it ended with.
void feed_pass(RxLiveFeed& feed, const Recorder& recorder);
// The station's name and the submission's counts (--station, --submit), shown with
// every pass: the fields of `station` that say them.
void feed_station(RxLiveFeed& feed, const RxLiveFigures& station);
// A run of orbiplot began: what its screen asks is asked of someone.
void feed_run_started(RxLiveFeed& feed);
// A run of orbiplot ended: its results may have changed the last pass's spectrum files,
// and a run in batch (`batch`) answered the questions its last screen shows itself.
void feed_run_ended(RxLiveFeed& feed, bool batch);
// The descriptor of orbiplot's pictures to wait on now: `screen_fd` while the page is
// watched, else -1. `wake_fd` is readable when the page is watched again (-1 without --http).
int feed_pictures_fd(RxLiveFeed& feed, int screen_fd);
int feed_wake_fd(const RxLiveFeed& feed);
// orbiplot's pictures in the pipe `screen_fd`, the newest kept for the page. A pipe that
// ends, or sends what no picture is, is closed (`screen_fd` then -1); the pass goes on.
void feed_pictures(RxLiveFeed& feed, int& screen_fd);
