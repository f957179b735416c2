// orbirx import: frames that stations of the network received, read from their exports,
// merged in order of reception time, split into passes by the gap, each pass written
// whole as one capture into DIR under the recorder's name for it, and processed by
// orbiplot in batch mode as the recorder's --batch does; one summary line a pass. The
// session's beginning and end, and the run of `orbirx import` over its inputs.
#include "import_main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "import_inputs.h"
#include "import_session.h"
#include "rx_dir.h"
#include "shared/standard_output.h"

namespace {

// Captures are made durable in groups: one flush of the file system for many passes costs
// what one flush of a single file does.
constexpr size_t batch_passes = 1024;
constexpr size_t batch_bytes = 64u << 20;
constexpr size_t batch_captures = 1024;  // each holds a descriptor until it is named (two batches at once)

// The stems of the spectrum files (NAME.sx0 ... NAME.sxf) DIR holds, from one listing.
void list_spectrum_stems(ImportSession& im)
{
    int copy = dup(im.dir_fd);
    DIR* folder = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!folder) {
        if (copy >= 0) close(copy);
        return;
    }
    while (struct dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        size_t n = name.size();
        if (n > 4 && name.compare(n - 4, 3, ".sx") == 0 && isxdigit(static_cast<unsigned char>(name[n - 1])))
            im.spectrum_stems.insert(name.substr(0, n - 4));
    }
    closedir(folder);
}

int open_dir(ImportSession& im)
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

int prepare_plotter(ImportSession& im)
{
    viewer_reset(im.viewer);
    if (!find_orbiplot(im.viewer.orbiplot)) {
        fprintf(stderr, "orbirx import: orbiplot is neither beside orbirx nor on PATH\n");
        return import_no_orbiplot;
    }
    im.null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    im.viewer.view = false;
    im.viewer.options = im.options->orbiplot_args;
    im.viewer.dir_fd = im.dir_fd;
    im.viewer.keyboard_fd = im.null_fd;
    // orbiplot's banner and messages: standard output holds the pass summaries alone.
    im.viewer.output_fd = STDERR_FILENO;
    return import_ok;
}

}  // namespace

int import_session_open(ImportSession& im, const ImportOptions& options)
{
    im.options = &options;
    im.batch_capture_limit = batch_captures;
    import_run_reset(im.run);
    im.run.own_station = options.station;
    // A file-size limit is a write that fails, told like a full disk, not the end of the run.
    signal(SIGXFSZ, SIG_IGN);
    // A batch keeps one descriptor open for each of its captures until they are named.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Two batches hold their captures' descriptors at once, with room left for the rest.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < 2 * batch_captures + 128)
        im.batch_capture_limit = files.rlim_cur > 256 ? static_cast<size_t>(files.rlim_cur - 128) / 2 : 64;
    int status = open_dir(im);
    if (status == import_ok && options.plot) status = prepare_plotter(im);
    if (status != import_ok) {
        if (im.dir_fd >= 0) close(im.dir_fd);
        im.dir_fd = -1;
        return status;
    }
    im.run.spool_dir_fd = im.dir_fd;
    list_spectrum_stems(im);
    return import_ok;
}

void import_session_page(ImportSession& im, const std::string& name, std::span<const uint8_t> bytes, unsigned number)
{
    import_memory(im.run, name, bytes, format_auto, number);
}

void import_write_passes(ImportSession& im, bool all)
{
    order_frames(im.run, im.order);
    split_passes(im.run, im.order, static_cast<int64_t>(im.options->gap_seconds) * 1000, im.passes);
    // While pages come newest first, only the earliest pass can still grow.
    size_t count = all || im.passes.empty() ? im.passes.size() : im.passes.size() - 1;
    size_t first = im.passes.size() - count;
    for (size_t p = first; p < im.passes.size() && im.stop_status == import_ok; ++p) {
        size_t after = im.passes.size() - p - 1;
        if (!prepare_pass(im, im.passes[p], after) || im.batch.size() >= batch_passes ||
            im.batch_bytes >= batch_bytes || im.batch_captures >= im.batch_capture_limit)
            finish_batch(im, after, false);
    }
    finish_batch(im, 0, true);
    im.passes_done += count;
    if (all || im.passes.empty()) {
        im.frames_done += im.run.frames.size();
        im.run.frames.clear();
        return;
    }
    // The frames of the earliest pass stay; the others were written.
    std::vector<ImportFrame> rest;
    for (size_t i = im.passes[0].first; i < im.passes[0].end; ++i) rest.push_back(im.run.frames[im.order[i]]);
    im.frames_done += im.run.frames.size() - rest.size();
    im.run.frames.swap(rest);
}

int import_session_close(ImportSession& im, size_t inputs)
{
    std::string closing = std::to_string(im.frames_done) + " frame" + (im.frames_done == 1 ? "" : "s") + " from " +
                          std::to_string(inputs) + " input" + (inputs == 1 ? "" : "s") + " in " +
                          std::to_string(im.passes_done) + " pass" + (im.passes_done == 1 ? "" : "es") + ": " +
                          std::to_string(im.written) + " written, " + std::to_string(im.unchanged) + " unchanged in " +
                          im.options->dir;
    if (im.run.faults > 0) closing += "; " + std::to_string(im.run.faults) + " faults passed over (told above)";
    if (im.options->closing_line) import_say(closing);
    if (im.null_fd >= 0) close(im.null_fd);
    im.null_fd = -1;
    if (im.dir_fd >= 0) close(im.dir_fd);
    im.dir_fd = -1;
    import_run_release(im.run);
    // A lost result comes first: it is what a script must act on, pass by pass, whatever
    // else happened; then a run that stopped; then input passed over.
    if (im.plot_failed) return import_plot_failed;
    if (im.stop_status != import_ok) return im.stop_status;
    if (im.run.faults > 0 || im.refused) return import_skipped;
    return import_ok;
}

int import_run(const ImportOptions& options)
{
    static ImportSession im;
    im = ImportSession{};
    int status = import_session_open(im, options);
    if (status != import_ok) return status;
    for (size_t i = 0; i < options.inputs.size(); ++i)
        import_input(im.run, options.inputs[i], options.format, static_cast<unsigned>(i + 1));
    import_write_passes(im, true);
    return import_session_close(im, options.inputs.size());
}

int import_main(const std::vector<std::string>& words)
{
    ImportOptions options;
    std::string error;
    if (parse_import_command_line(words, options, error) != import_ok) {
        fprintf(stderr, "orbirx import: %s\nTry 'orbirx import --help' for more information.\n", error.c_str());
        return import_usage;
    }
    if (options.help) return print_standard_output("orbirx import", import_usage_text) ? import_ok : import_failure;
    return import_run(options);
}
