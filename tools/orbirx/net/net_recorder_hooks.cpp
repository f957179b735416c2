// The recorder's side of the station identity and of submission (net_recorder_hooks.h).
#include "net_recorder_hooks.h"

#include <cstdio>

// Carries the station's name and the submitter's counts into what the operator sees: the live
// figures, the pass summary and the closing words on stderr. Submission is optional, so the
// functions that report counts first ask whether the submitter was started and otherwise add none.
// Each takes one set of counts and uses it for all its figures.
void station_figures(const RxOptions& options, Submitter& submitter, RxLiveFigures& live)
{
    live.station = options.station.name;
    live.submitting = submitter.started();
    if (!live.submitting) return;
    SubmitCounts counts = submitter.counts();
    live.submitted = counts.submitted;
    live.waiting = counts.waiting;
}

void station_summary(const RxOptions& options, PassSummary& summary)
{
    if (options.station.name.empty()) return;
    summary.stations = {options.station.name};
    summary.copies = summary.merged.frames;
}

void submit_summary(Submitter& submitter, bool json, std::string& line)
{
    if (!submitter.started() || line.empty()) return;
    SubmitCounts counts = submitter.counts();
    if (json) {
        // Takes off the closing brace so the fields go inside the object: {"frames":33} becomes
        // {"frames":33,"submitted":33,"waiting":0}. The line must therefore end in '}', with no
        // line end after it.
        line.pop_back();
        line += ",\"submitted\":" + std::to_string(counts.submitted) + ",\"waiting\":" + std::to_string(counts.waiting) + "}";
    } else {
        line += "; " + std::to_string(counts.submitted) + " frames submitted, " + std::to_string(counts.waiting) + " waiting";
    }
}

std::vector<std::string> submit_notes(Submitter& submitter)
{
    std::vector<std::string> lines;
    std::string notes = submitter.take_notes();
    size_t at = 0;
    while (at < notes.size()) {
        size_t end = notes.find('\n', at);
        if (end == std::string::npos) end = notes.size();
        lines.push_back(notes.substr(at, end - at));
        // Steps over the line end, so "a\nb\n" gives two lines and no empty third.
        at = end + 1;
    }
    return lines;
}

void submit_finish(Submitter& submitter)
{
    if (!submitter.started()) return;
    // Stopped before the notes and counts are read, so that what the poster did up to its end is
    // in them.
    submitter.stop();
    for (const std::string& line : submit_notes(submitter)) fprintf(stderr, "orbirx: %s\n", line.c_str());
    SubmitCounts counts = submitter.counts();
    fprintf(stderr, "orbirx: %llu frames submitted, %llu waiting in the queue%s\n",
            static_cast<unsigned long long>(counts.submitted), static_cast<unsigned long long>(counts.waiting),
            counts.waiting ? " (sent at the next start with --submit, or by orbirx submit)" : "");
    if (counts.dropped)
        fprintf(stderr, "orbirx: %llu frames were not queued for submission: the queue was full\n",
                static_cast<unsigned long long>(counts.dropped));
    fflush(stderr);
}
