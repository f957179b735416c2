// orbirx import: frames that stations of the network received, read from their exports,
// merged in order of reception time, split into passes by the gap, each pass written
// whole as one capture into DIR under the recorder's name for it, and processed by
// orbiplot in batch mode as the recorder's --batch does; one summary line a pass.
#include "import_main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "import_command_line.h"
#include "import_inputs.h"
#include "import_passes.h"
#include "rx_summary.h"
#include "import_writer.h"
#include "rx_dir.h"
#include "rx_recorder.h"
#include "rx_viewer.h"

namespace {

// Captures are made durable in groups: one flush of the file system for many passes costs
// what one flush of a single file does.
constexpr size_t batch_passes = 32;
constexpr size_t batch_bytes = 64u << 20;
constexpr size_t batch_captures = 256;  // each holds a descriptor until it is named

void say(const std::string& text)
{
    fprintf(stderr, "orbirx import: %s\n", text.c_str());
    fflush(stderr);
}

// orbiplot's runs, one at a time, as the recorder starts them in batch mode.
struct Plotter {
    Viewer viewer;        // the recorder's runner of orbiplot
    int null_fd = -1;     // orbiplot's standard input and output
};

// 0 the run ended normally, 1 it lost a result or ended otherwise (said), -1 it could not
// be started (said).
int plot_capture(Plotter& plotter, const std::string& name)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        say(std::string("cannot make a pipe for orbiplot: ") + strerror(errno));
        return -1;
    }
    // The write end closed at once: orbiplot reads the whole file and ends, as it does
    // when the recorder closes the pass.
    close(pipe_fds[1]);
    viewer_enqueue(plotter.viewer, name, pipe_fds[0]);
    // orbiplot's standard output (its banner) must not mix with the summary lines.
    fflush(stdout);
    int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(plotter.null_fd, STDOUT_FILENO);
    std::string error;
    int started = viewer_start_next(plotter.viewer, error);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (started != 0) {
        say(error);
        return -1;
    }
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(plotter.viewer.child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    RxRunEnd end;
    if (!viewer_reap(plotter.viewer, end) || (!end.signaled && end.status == 0)) return 0;
    if (end.signaled)
        say("orbiplot on " + end.name + " ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")");
    else
        say("orbiplot on " + end.name + " ended with status " + std::to_string(end.status));
    return 1;
}

// orbiplot on a capture, then on each side file it set aside (so every spectrum of the
// pass gets its spectrum file). The worst result of the runs.
int plot_all(Plotter& plotter, int dir_fd, const std::string& capture)
{
    int result = plot_capture(plotter, capture);
    if (result < 0) return result;
    std::string stem = capture.substr(0, capture.size() - 4);
    static const char digits[] = "0123456789abcdef";
    for (int n = 0; n < 16; ++n) {
        std::string side = stem + ".sp" + digits[n];
        std::string spectrum = stem + ".sx" + digits[n];
        struct stat info;
        if (fstatat(dir_fd, side.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (fstatat(dir_fd, spectrum.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        int side_result = plot_capture(plotter, side);
        if (side_result < 0) return side_result;
        if (side_result > result) result = side_result;
    }
    return result;
}

// A capture of a pass on its way into DIR.
struct PendingCapture {
    CaptureFile file;           // written, not yet named
    std::string station_part;   // "" for the merged capture, else the station's safe name
};

struct PendingPass {
    PassSummary summary;
    time_t first_utc = 0;
    std::vector<PendingCapture> captures;  // the merged one first
};

// The state of one import.
struct Import {
    const ImportOptions* options = nullptr;
    ImportRun run;
    PassWriter writer;
    Plotter plotter;
    int dir_fd = -1;
    std::vector<uint32_t> order;         // frames by reception time
    std::vector<PassRange> passes;
    CopyTable copies;
    std::vector<uint32_t> kept;          // frames of the capture being written
    std::vector<uint32_t> observers;     // of the pass being written
    std::vector<uint8_t> frame_buffer;   // a frame's bytes
    std::vector<PendingPass> batch;      // passes written, waiting for their names
    uint64_t batch_bytes = 0;
    size_t batch_captures = 0;           // captures of the batch, each an open file
    unsigned written = 0, unchanged = 0; // passes
    bool refused = false;                // a capture was not named (names taken)
    bool plot_failed = false;
    int stop_status = import_ok;         // import_dir_failed or import_failure once the run must stop
};

bool write_capture(Import& im, std::span<const uint32_t> frames, CaptureFile& file)
{
    std::string error;
    if (!capture_open(im.writer, file, error)) {
        say("cannot write a pass file into " + im.options->dir + ": " + error);
        im.stop_status = import_dir_failed;
        return false;
    }
    for (uint32_t index : frames) {
        const ImportFrame& frame = im.run.frames[index];
        capture_frame(im.writer, file, frame.time_ms, frame_bytes(im.run, frame, im.frame_buffer));
        image_hand_back(im.run, frame.image);
    }
    if (!capture_end(im.writer, file)) {
        say("cannot write a pass file into " + im.options->dir + ": " + strerror(file.error));
        capture_discard(im.writer, file);
        im.stop_status = import_dir_failed;
        return false;
    }
    im.batch_bytes += file.bytes;
    im.batch_captures += 1;
    return true;
}

void prepare_pass(Import& im, const PassRange& range)
{
    std::span<const uint32_t> pass(im.order.data() + range.first, range.end - range.first);
    const ImportOptions& options = *im.options;
    im.batch.emplace_back();
    PendingPass& pending = im.batch.back();
    PassSummary& summary = pending.summary;
    const ImportFrame& first = im.run.frames[pass.front()];
    summary.first_ms = first.time_ms;
    summary.last_ms = im.run.frames[pass.back()].time_ms;
    summary.copies = pass.size();
    summary.plotted = options.plot;
    summary.per_station = options.per_station;
    pending.first_utc = static_cast<time_t>(first.time_ms / 1000 - (first.time_ms % 1000 < 0 ? 1 : 0));
    pass_observers(im.run, pass, im.observers);
    for (uint32_t observer : im.observers) summary.stations.push_back(im.run.observers[observer]);

    kept_frames(im.run, pass, UINT32_MAX, options.every_copy, im.copies, im.kept);
    summary.merged.frames = im.kept.size();
    pending.captures.push_back(PendingCapture{CaptureFile{}, ""});
    if (!write_capture(im, im.kept, pending.captures.back().file)) {
        pending.captures.pop_back();
        return;
    }
    if (!options.per_station) return;
    std::vector<std::string> names = station_names(im.run, im.observers);
    summary.per_station_captures.resize(im.observers.size());
    for (size_t i = 0; i < im.observers.size(); ++i) {
        kept_frames(im.run, pass, im.observers[i], options.every_copy, im.copies, im.kept);
        CaptureSummary& station = summary.per_station_captures[i];
        station.station = im.run.observers[im.observers[i]];
        station.frames = im.kept.size();
        pending.captures.push_back(PendingCapture{CaptureFile{}, names[i]});
        if (!write_capture(im, im.kept, pending.captures.back().file)) {
            pending.captures.pop_back();
            return;
        }
    }
}

void print_summary(Import& im, const PassSummary& summary)
{
    std::string line = im.options->json ? format_pass_summary_json(summary) : format_pass_summary(summary);
    fputs((line + "\n").c_str(), stdout);
    fflush(stdout);
}

void plot_and_tell(Import& im, PassSummary& summary)
{
    std::vector<CaptureSummary*> captures{&summary.merged};
    for (CaptureSummary& station : summary.per_station_captures) captures.push_back(&station);
    for (CaptureSummary* capture : captures) {
        if (capture->file.empty()) continue;
        if (im.options->plot && capture->state == "written" && im.stop_status == import_ok) {
            int result = plot_all(im.plotter, im.dir_fd, capture->file);
            if (result < 0) im.stop_status = import_failure;
            if (result > 0) im.plot_failed = true;
        }
        read_spectra(im.dir_fd, capture->file, capture->spectra);
    }
    print_summary(im, summary);
}

// Names the batch's captures (after one flush of the file system, so no name ever stands
// for bytes that are not on the disk), runs orbiplot on the new ones and tells each pass.
void finish_batch(Import& im)
{
    if (im.batch.empty()) return;
    if (syncfs(im.dir_fd) != 0) {
        for (PendingPass& pass : im.batch)
            for (PendingCapture& capture : pass.captures) fsync(capture.file.fd);
    }
    for (PendingPass& pass : im.batch) {
        std::string merged_name;
        for (size_t c = 0; c < pass.captures.size(); ++c) {
            PendingCapture& capture = pass.captures[c];
            CaptureSummary& summary = c == 0 ? pass.summary.merged : pass.summary.per_station_captures[c - 1];
            if (im.stop_status != import_ok || (c > 0 && merged_name.empty())) {
                capture_discard(im.writer, capture.file);
                continue;
            }
            std::string name, error;
            PublishResult result;
            if (c == 0) {
                time_t utc = pass.first_utc;
                result = capture_publish(im.writer, capture.file, [utc](int v) { return pass_name(utc, v); },
                                         rx_name_variants, name, error);
            } else {
                std::string station_name = merged_name.substr(0, merged_name.size() - 4) + "+" + capture.station_part + ".raw";
                result = capture_publish(im.writer, capture.file, [&](int) { return station_name; }, 1, name, error);
                if (result == publish_refused) error = station_name + " holds other frames: not replaced";
            }
            if (result == publish_written || result == publish_unchanged) {
                summary.file = name;
                summary.state = result == publish_written ? "written" : "unchanged";
                if (c == 0) merged_name = name;
            } else if (result == publish_refused) {
                if (c == 0) error = "every name of the pass from " + pass_name(pass.first_utc, 1) + " to " +
                                    pass_name(pass.first_utc, rx_name_variants) + " holds other frames: not written";
                say(error);
                im.refused = true;
            } else {
                say(error);
                im.stop_status = import_dir_failed;
            }
        }
        if (!merged_name.empty()) (pass.summary.merged.state == "written" ? im.written : im.unchanged) += 1;
    }
    fsync(im.dir_fd);
    for (PendingPass& pass : im.batch)
        if (!pass.summary.merged.file.empty()) plot_and_tell(im, pass.summary);
    im.batch.clear();
    im.batch_bytes = 0;
    im.batch_captures = 0;
}

int open_dir(Import& im)
{
    const ImportOptions& options = *im.options;
    bool made = false;
    im.dir_fd = open_or_make_dir(options.dir, made);
    std::string error = strerror(errno);
    if (im.dir_fd >= 0 && made) fprintf(stderr, "orbirx import: DIR %s did not exist: made it\n", options.dir.c_str());
    if (im.dir_fd >= 0) {
        writer_reset(im.writer, im.dir_fd);
        // A capture opened and dropped shows that DIR takes one, and leaves nothing.
        CaptureFile probe;
        if (capture_open(im.writer, probe, error)) {
            capture_discard(im.writer, probe);
            return import_ok;
        }
    }
    fprintf(stderr, "orbirx import: cannot write pass files into %s: %s\n", options.dir.c_str(), error.c_str());
    return import_dir_failed;
}

int prepare_plotter(Import& im)
{
    Plotter& plotter = im.plotter;
    viewer_reset(plotter.viewer);
    if (!find_orbiplot(plotter.viewer.orbiplot)) {
        fprintf(stderr, "orbirx import: orbiplot is neither beside orbirx nor on PATH\n");
        return import_no_orbiplot;
    }
    plotter.null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    plotter.viewer.view = false;
    plotter.viewer.options = im.options->orbiplot_args;
    plotter.viewer.dir_fd = im.dir_fd;
    plotter.viewer.keyboard_fd = plotter.null_fd;
    return import_ok;
}

}  // namespace

int import_run(const ImportOptions& options)
{
    static Import im;
    im = Import{};
    im.options = &options;
    import_run_reset(im.run);
    im.run.own_station = options.station;
    // A file-size limit is a write that fails, told like a full disk, not the end of the run.
    signal(SIGXFSZ, SIG_IGN);
    // A pass heard by many stations keeps one descriptor open for each of its captures
    // until they are named.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    int status = open_dir(im);
    if (status == import_ok && options.plot) status = prepare_plotter(im);
    if (status != import_ok) {
        if (im.dir_fd >= 0) close(im.dir_fd);
        return status;
    }
    for (size_t i = 0; i < options.inputs.size(); ++i)
        import_input(im.run, options.inputs[i], options.format, static_cast<unsigned>(i + 1));
    order_frames(im.run, im.order);
    split_passes(im.run, im.order, static_cast<int64_t>(options.gap_seconds) * 1000, im.passes);
    for (const PassRange& range : im.passes) {
        if (im.stop_status != import_ok) break;
        prepare_pass(im, range);
        if (im.batch.size() >= batch_passes || im.batch_bytes >= batch_bytes || im.batch_captures >= batch_captures ||
            im.stop_status != import_ok)
            finish_batch(im);
    }
    finish_batch(im);

    std::string closing = std::to_string(im.run.frames.size()) + " frame" + (im.run.frames.size() == 1 ? "" : "s") +
                          " from " + std::to_string(options.inputs.size()) + " input" +
                          (options.inputs.size() == 1 ? "" : "s") + " in " + std::to_string(im.passes.size()) + " pass" +
                          (im.passes.size() == 1 ? "" : "es") + ": " + std::to_string(im.written) + " written, " +
                          std::to_string(im.unchanged) + " unchanged in " + options.dir;
    if (im.run.faults > 0) closing += "; " + std::to_string(im.run.faults) + " faults passed over (told above)";
    if (options.closing_line) say(closing);

    if (im.plotter.null_fd >= 0) close(im.plotter.null_fd);
    close(im.dir_fd);
    import_run_release(im.run);
    if (im.stop_status != import_ok) return im.stop_status;
    if (im.run.faults > 0 || im.refused) return import_skipped;
    if (im.plot_failed) return import_plot_failed;
    return import_ok;
}

int import_main(const std::vector<std::string>& words)
{
    ImportOptions options;
    std::string error;
    if (parse_import_command_line(words, options, error) != import_ok) {
        fprintf(stderr, "orbirx import: %s\n", error.c_str());
        fputs(import_usage_text, stderr);
        return import_usage;
    }
    if (options.help) {
        fputs(import_usage_text, stdout);
        return import_ok;
    }
    return import_run(options);
}
