// orbiplot on the new captures of a batch of passes, as the recorder's --batch processes a
// pass (in DIR, the ORBIPLOT-OPTIONS, /b, standard input /dev/null, its standard output
// on orbirx's standard error, so that standard output holds the summaries alone), through
// the viewer's batch entry: one orbiplot run for many captures, as its command line takes
// them; then one run on the side files they left whose spectrum files are missing, so
// every spectrum of a pass gets its spectrum file. Then the summary line of each pass,
// with the spectrum files read back. What the import says on standard error goes out here.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "import_session.h"

namespace {

// Captures in one orbiplot run: its command line stays far below the system's limit.
constexpr size_t captures_per_run = 64;

bool regular_file(int dir_fd, const std::string& name)
{
    struct stat info;
    return fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// One orbiplot run on `names`: 0 it ended normally, 1 it lost a result or ended otherwise
// (said), -1 it could not be started (said).
int plot_run(ImportSession& im, const std::vector<std::string>& names)
{
    RxRunEnd end;
    std::string error;
    fflush(stdout);
    fflush(stderr);
    if (viewer_run_batch(im.viewer, names, end, error) != 0) {
        import_say(error);
        return -1;
    }
    if (!end.signaled && end.status == 0) return 0;
    std::string which = "orbiplot on " + names.front() +
                        (names.size() > 1 ? " and " + std::to_string(names.size() - 1) + " more captures" : "");
    if (end.signaled)
        import_say(which + " ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")");
    else
        import_say(which + " ended with status " + std::to_string(end.status));
    return 1;
}

// orbiplot on the captures in runs of captures_per_run, then on the side files they set
// aside. The worst result of the runs.
int plot_captures(ImportSession& im, const std::vector<std::string>& captures)
{
    static const char digits[] = "0123456789abcdef";
    int worst = 0;
    for (int round = 0; round < 2 && worst >= 0; ++round) {
        std::vector<std::string> names;
        if (round == 0) {
            names = captures;
        } else {
            for (const std::string& capture : captures) {
                std::string stem = capture.substr(0, capture.size() - 4);
                for (int n = 0; n < 16; ++n) {
                    std::string side = stem + ".sp" + digits[n];
                    if (regular_file(im.dir_fd, side) && !regular_file(im.dir_fd, stem + ".sx" + digits[n]))
                        names.push_back(side);
                }
            }
        }
        for (size_t at = 0; at < names.size() && worst >= 0; at += captures_per_run) {
            std::vector<std::string> run(names.begin() + static_cast<std::ptrdiff_t>(at),
                                         names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), at + captures_per_run)));
            int result = plot_run(im, run);
            worst = result < 0 ? result : std::max(worst, result);
        }
    }
    return worst;
}

std::string stem_of(const std::string& capture) { return capture.substr(0, capture.size() - 4); }

}  // namespace

void import_say(const std::string& text)
{
    fprintf(stderr, "orbirx import: %s\n", text.c_str());
    fflush(stderr);
}

void plot_and_tell_batch(ImportSession& im, std::vector<PendingPass>& batch)
{
    std::vector<CaptureSummary*> captures;
    for (PendingPass& pass : batch) {
        if (pass.summary.merged.file.empty()) continue;
        captures.push_back(&pass.summary.merged);
        for (CaptureSummary& station : pass.summary.per_station_captures) captures.push_back(&station);
    }
    std::vector<std::string> fresh;
    for (CaptureSummary* capture : captures)
        if (!capture->file.empty() && capture->state == "written") fresh.push_back(capture->file);
    bool plotted = false;
    if (im.options->plot && !fresh.empty() && im.stop_status != import_failure) {
        int result = plot_captures(im, fresh);
        if (result < 0) im.stop_status = import_failure;
        if (result > 0) im.plot_failed = true;
        plotted = true;
    }
    for (CaptureSummary* capture : captures) {
        if (capture->file.empty()) continue;
        // Spectrum files are looked for where orbiplot ran, or where DIR held some for
        // this name before: a new pass of --no-plot has none, and 16 looks a pass for
        // nothing would cost more than writing it.
        if (plotted || im.spectrum_stems.count(stem_of(capture->file)))
            read_spectra(im.dir_fd, capture->file, capture->spectra);
    }
    for (PendingPass& pass : batch) {
        if (pass.summary.merged.file.empty()) continue;
        std::string line = im.options->json ? format_pass_summary_json(pass.summary) : format_pass_summary(pass.summary);
        fputs((line + "\n").c_str(), stdout);
    }
    fflush(stdout);
}
