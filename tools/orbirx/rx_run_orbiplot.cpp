// orbiplot's runs in a recording (rx_run_orbiplot.h).
#include "rx_run_orbiplot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "rx_summary.h"
#include "net/net_recorder_hooks.h"

void start_viewer(RxRun& run)
{
    Viewer& viewer = run.viewer;
    if (run.stopping || viewer.child > 0 || viewer.queue.empty()) return;
    const RxQueued& next = viewer.queue.front();
    // A second run reads the finished file.
    if (next.again && recorder_writing(run.recorder, next.name)) return;
    if (next.again) note(run, "orbiplot /b runs on " + next.name + " again, its first run having been killed");
    // DIR may have been made again since the run before.
    viewer.dir_fd = run.recorder.dir_fd;
    std::string error;
    if (viewer_start_next(viewer, error) != 0)
        note(run, error + " (the pass is recorded all the same)");
    else
        feed_run_started(run.feed);
}

std::string pass_of(const std::string& name)
{
    size_t n = name.size();
    if (n > 4 && name.compare(n - 4, 3, ".sp") == 0) return name.substr(0, n - 4) + ".raw";
    return name;
}

void tell_not_run(RxRun& run, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        note(run, pass_of(name) == name ? name + " is recorded but was not shown: run orbiplot on it"
                                        : name + " was set aside by orbiplot, which has not run on it: run orbiplot /b on it");
}

namespace {

// What the operator hears of a run's end; a run killed by someone else is followed by a
// second run in batch once its pass is recorded (once only: a run that crashes on this
// capture would crash again).
std::string run_ended(RxRun& run, const RxRunEnd& end)
{
    const std::string& name = end.name;
    std::string run_of = std::string("orbiplot") + (end.again ? " /b" : "") + " on " + name;
    // Its file had vanished: what it could not write there is the new run's to make.
    if (end.superseded) {
        if (end.signaled || end.status == 0) return "";
        return run_of + ", the run on the vanished file, ended with status " + std::to_string(end.status) +
               ": its results do not count, the new run's are the pass's";
    }
    if (!end.signaled) {
        if (end.status == 0) return "";
        if (end.status == rx_orbiplot_incomplete)
            return "orbiplot could not write or read every result of " + name +
                   " (status 3, its reason above): the pass's results are incomplete";
        return run_of + " ended with status " + std::to_string(end.status);
    }
    std::string text = run_of + " ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
    if (end.by_us) return text + ", sent by orbirx";
    text += ", not sent by orbirx";
    if (run.stopping) return text + "; run orbiplot /b on " + name + " for its results";
    if (end.again) return text + "; it is not run a third time: run orbiplot /b on " + name + " for its results";
    viewer_enqueue_again(run.viewer, name);
    if (!recorder_writing(run.recorder, name)) return text + "; orbiplot /b runs on " + name + " again";
    return text + (run.recording_done ? "; " : "; the recording goes on, and ") + "orbiplot /b runs on " + name +
           " again once it is recorded";
}

// The side files the runs on `pass` left without a spectrum file (a second spectrum set
// aside), each given one run of orbiplot /b, as orbirx import gives them: every spectrum
// of the pass gets its spectrum file.
void queue_side_files(RxRun& run, const std::string& pass)
{
    if (run.stopping || pass.size() < 4) return;
    if (run.sides_pass != pass) {
        run.sides_pass = pass;
        run.sides_tried.clear();
    }
    const std::string stem = pass.substr(0, pass.size() - 4);
    static const char digits[] = "0123456789abcdef";
    for (int n = 0; n < 16; ++n) {
        const std::string side = stem + ".sp" + digits[n];
        const std::string spectrum = stem + ".sx" + digits[n];
        struct stat info;
        if (fstatat(run.recorder.dir_fd, side.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (fstatat(run.recorder.dir_fd, spectrum.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (std::find(run.sides_tried.begin(), run.sides_tried.end(), side) != run.sides_tried.end()) continue;
        run.sides_tried.push_back(side);
        viewer_enqueue_side(run.viewer, side);
    }
}

// A run of orbiplot on `pass` or its side files still waits.
bool runs_pending(const RxRun& run, const std::string& pass)
{
    for (const RxQueued& queued : run.viewer.queue)
        if ((queued.side || queued.again) && pass_of(queued.name) == pass) return true;
    return false;
}

// In batch, what each pass gave goes to standard output once orbiplot is done with it
// and its side files, in the summary line orbirx import prints (or its JSON), so a
// station's journal says it.
void tell_summary(RxRun& run, const std::string& pass)
{
    if (run.viewer.view) return;
    PassSummary summary;
    if (!summarize_capture_file(run.recorder.dir_fd, pass, summary)) return;
    summary.plotted = true;
    station_summary(*run.options, summary);
    std::string line = run.options->json ? format_pass_summary_json(summary) : format_pass_summary(summary);
    submit_summary(*run.submitter, run.options->json, line);
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// A run's end, then what follows it: the runs on the side files it left, or once the
// pass has none waiting, its summary. A run on a file that vanished is followed by
// nothing: the run on the new file is the pass's.
void after_run(RxRun& run, const RxRunEnd& end)
{
    if (end.superseded) return;
    const std::string pass = pass_of(end.name);
    if (!end.signaled) queue_side_files(run, pass);
    if (runs_pending(run, pass) || (end.signaled && !end.side)) return;
    tell_summary(run, pass);
}

}  // namespace

void child_ended(RxRun& run)
{
    RxRunEnd end;
    while (viewer_reap(run.viewer, end)) {
        show_held(run);
        std::string text = run_ended(run, end);
        if (!text.empty()) note(run, text);
        after_run(run, end);
        feed_run_ended(run.feed, !run.viewer.view);
        run.waiting_shown = false;
        start_viewer(run);
    }
}
