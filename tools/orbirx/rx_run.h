// One run of orbirx, as the poll loop (rx_loop.cpp) and its parts share it: the start
// (rx_run_start), the source (rx_run_source), what the recorder says (rx_run_events),
// orbiplot's runs (rx_run_orbiplot). The record
// is the run's own, passed to each operation; nothing of it lives at file scope. The
// operator's lines are here too: held back while orbiplot owns the terminal, the
// waiting line between passes at a terminal.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rx_backoff.h"
#include "rx_command_line.h"
#include "rx_live_feed.h"
#include "rx_recorder.h"
#include "rx_source.h"
#include "rx_viewer.h"
#include "net/net_submit.h"
#include "shared/monotonic_clock.h"

struct RxRun {
    const RxOptions* options = nullptr;
    Recorder recorder;
    RxLink link;
    RxBackoff backoff;
    Viewer viewer;
    RxLiveFeed feed;             // the web pages (--http)
    std::unique_ptr<Submitter> submitter = std::make_unique<Submitter>();  // --submit: frames to the telemetry server
    std::string held;            // messages kept back while orbiplot owns the terminal
    std::string last_failure;    // the last link failure shown, so a repeat is not shown again
    bool recording_done = false; // no more bytes will be taken from the source
    bool stopping = false;       // a stop request came or DIR is lost: no run starts any more
    bool dir_lost = false;       // DIR cannot be made again: the recording stops
    bool waiting_shown = false;  // the waiting line stands for the present wait
    int stops_seen = 0;          // stop requests acted on
    int status = rx_ok;
    std::string sides_pass;      // the pass whose side files have had runs...
    std::vector<std::string> sides_tried;  // ...these
};

// "orbirx: TEXT" on standard error, or held back while orbiplot's view owns the terminal.
void note(RxRun& run, const std::string& text);
// The lines held back, now that the terminal is free.
void show_held(RxRun& run);
// Between passes, at the terminal: which source, how many passes so far (once a wait).
void show_waiting(RxRun& run);
