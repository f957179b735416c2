// One import as a session: DIR opened and checked, orbiplot found, frames added (from
// inputs, or from pages already in memory, as a fetch from the network's API gets them),
// passes written whole in batches under the recorder's names, orbiplot run on each batch
// of new captures in one run, one summary line a pass, and the closing line and exit
// status. `orbirx import` is one session over its inputs; a caller that gets frames a
// page at a time writes the passes that can no longer grow as the pages come.
#pragma once
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "import_command_line.h"
#include "import_frames.h"
#include "import_passes.h"
#include "import_writer.h"
#include "rx_summary.h"
#include "rx_viewer.h"

// A capture of a pass on its way into DIR.
struct PendingCapture {
    CaptureFile file;          // written, not yet named
    std::string station_part;  // "" for the merged capture, else the station's safe name
};

struct PendingPass {
    PassSummary summary;
    time_t first_utc = 0;
    std::vector<PendingCapture> captures;  // the merged one first
};

struct ImportSession {
    const ImportOptions* options = nullptr;
    ImportRun run;
    PassWriter writer;
    Viewer viewer;                       // the recorder's runner of orbiplot (its batch entry)
    int null_fd = -1;                    // orbiplot's standard input
    int dir_fd = -1;
    std::unordered_set<std::string> spectrum_stems;  // stems of the spectrum files DIR held at the start
    std::vector<uint32_t> order;         // frames by reception time
    std::vector<PassRange> passes;
    CopyTable copies;
    std::vector<uint32_t> kept;          // frames of the capture being written
    std::vector<uint32_t> observers;     // of the pass being written
    std::vector<uint8_t> frame_buffer;   // a frame's bytes
    std::vector<PendingPass> batch;      // passes being written
    std::vector<PendingPass> flushing;   // the batch before, on its way to the disk
    size_t flushing_after = 0;           // passes that came after it
    std::thread flusher;                 // its flush (syncfs)
    bool flush_failed = false;           // set by the flusher; read after the join
    uint64_t batch_bytes = 0;
    size_t batch_captures = 0;           // captures of the batch, each an open file
    size_t batch_capture_limit = 0;      // at most this many (the descriptors allowed)
    uint64_t frames_done = 0;            // frames of passes written (or passed over) so far
    uint64_t passes_done = 0;
    unsigned written = 0, unchanged = 0; // passes
    bool refused = false;                // a capture was not named (names taken)
    bool plot_failed = false;
    int stop_status = import_ok;         // import_dir_failed or import_failure once the run must stop
};

// Opens DIR (made when missing), checks that it takes a capture, finds orbiplot (unless
// --no-plot). import_ok, or the status to end with (said on standard error).
int import_session_open(ImportSession& session, const ImportOptions& options);

// A page of frames already in memory (the API's JSON, or any form the import reads) under
// the name `name` for messages; its frames join the session's. `number` names the
// observer of frames that carry none (input-NUMBER).
void import_session_page(ImportSession& session, const std::string& name, std::span<const uint8_t> bytes,
                         unsigned number);

// Writes the passes of the frames added so far: all of them with `all`, else only those
// that can no longer grow while pages come newest first (every pass but the earliest).
// Written passes' frames leave the session.
void import_write_passes(ImportSession& session, bool all);

// The closing line on standard error; DIR closed; the exit status.
int import_session_close(ImportSession& session, size_t inputs);

// --- Inside the session (import_batch.cpp, import_plot.cpp) ---

void import_say(const std::string& text);
// Writes the captures of a pass into the batch. False when one could not be written: the
// pass is dropped whole, writing stops, and the message names the pass.
bool prepare_pass(ImportSession& session, const PassRange& range, size_t passes_after);
// Hands the batch being written over to be flushed to the disk (after naming, processing
// and telling the batch before, whose flush has ended); with `last`, waits for the flush
// and names it too. `passes_after`: passes not yet in a batch.
void finish_batch(ImportSession& session, size_t passes_after, bool last);
// orbiplot on a named batch's new captures in one run (and on the side files they
// leave), then every pass's summary line.
void plot_and_tell_batch(ImportSession& session, std::vector<PendingPass>& batch);
