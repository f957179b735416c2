// What the recorder said, taken by the run (rx_run_events.h).
#include "rx_run_events.h"

#include <ctime>
#include <unistd.h>

#include "rx_run_orbiplot.h"

// Each list of the recorder is cleared once walked, so no entry is handled twice.
void take_events(RxRun& run, int events)
{
    Recorder& recorder = run.recorder;
    for (const std::string& line : recorder.notes) note(run, line);
    recorder.notes.clear();
    // Vanished files come before new ones, so the old name's run is dealt with before its
    // replacement is queued.
    for (const std::string& name : recorder.moved) {
        viewer_forget(run.viewer, name);
        // A run that orbirx is already ending is not announced or ended again.
        if (run.viewer.child > 0 && run.viewer.child_name == name && !run.viewer.child_ended_by_us) {
            note(run, "orbiplot's run on " + name + " is ended: its file is gone, and a new run shows the pass from the new one");
            viewer_end_run(run.viewer, true);
        }
    }
    recorder.moved.clear();
    for (const RxHandover& handover : recorder.handovers) {
        // The handover owns its pipe's read end: with no run to come it is closed here, otherwise
        // it goes to the viewer with the queued name.
        if (run.stopping) {
            close(handover.read_fd);
            note(run, handover.name + " is recorded but was not shown: run orbiplot on it");
            continue;
        }
        viewer_enqueue(run.viewer, handover.name, handover.read_fd);
        if (!handover.moved && (!run.viewer.view || run.viewer.child > 0)) note(run, "recording " + handover.name);
        run.waiting_shown = false;
    }
    recorder.handovers.clear();
    if (events & rx_event_ended) {
        feed_pass(run.feed, recorder);
        run.waiting_shown = false;
        if (run.options->once) run.recording_done = true;
    }
    // dir_lost keeps a repeated failure event from being told again.
    if ((events & rx_event_failed) && !run.dir_lost) {
        note(run, recorder.error);
        run.status = rx_dir_failed;
        run.dir_lost = true;
    }
    // Comes last so that a file queued above can start at once.
    start_viewer(run);
}

void stop_recording(RxRun& run, bool now)
{
    run.recording_done = true;
    link_close(run.options->source, run.link);
    int64_t now_ms = monotonic_ms();
    time_t utc = time(nullptr);
    // recorder_end_pass leaves held bytes to later ticks, while recorder_finish closes every pass.
    take_events(run, now ? recorder_finish(run.recorder, now_ms, utc) : recorder_end_pass(run.recorder, now_ms, utc));
}
