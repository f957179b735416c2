// The operator's lines of a run (rx_run.h).
#include "rx_run.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// With standard error redirected to a file or pipe this is false even during a view, so lines go
// out at once.
bool terminal_is_busy(const RxRun& run)
{
    return run.viewer.view && run.viewer.child > 0 && isatty(STDERR_FILENO);
}

}  // namespace

void note(RxRun& run, const std::string& text)
{
    std::string line = "orbirx: " + text + "\n";
    if (terminal_is_busy(run)) {
        // The size is checked before appending, so the last line may overshoot: at 8191 bytes a
        // 100-byte line still goes in, and later ones are left out until show_held clears the
        // text.
        if (run.held.size() < 8192) run.held += line;
        return;
    }
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

// child_ended calls this before it notes how the run ended, which keeps the lines in order.
void show_held(RxRun& run)
{
    if (run.held.empty()) return;
    fputs(run.held.c_str(), stderr);
    fflush(stderr);
    run.held.clear();
}

// Once per wait: take_events and child_ended clear waiting_shown when something changed.
void show_waiting(RxRun& run)
{
    if (!run.viewer.view || run.waiting_shown || run.recording_done) return;
    if (run.viewer.child > 0 || !run.viewer.queue.empty()) return;
    const RxOptions& options = *run.options;
    if (const RxPass* pass = recorder_receiving(run.recorder)) {
        printf("orbirx: still recording %s from %s (not shown)\n", pass_label(*pass).c_str(),
               options.source.text.c_str());
    } else {
        unsigned passes = run.recorder.passes_recorded;
        printf("orbirx: waiting for a pass on %s (%u pass%s recorded in %s)\n", options.source.text.c_str(), passes,
               passes == 1 ? "" : "es", options.dir.c_str());
    }
    fflush(stdout);
    run.waiting_shown = true;
}
