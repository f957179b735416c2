// The passes of an import on their way into DIR: each pass's captures (the merged one,
// then each station's) written without a name, in batches; a batch named after one flush
// of the file system (so no name ever stands for bytes that are not on the disk), each
// capture under the first free name of its pass or left as unchanged. Where DIR fills
// up, the passes before the first that did not fit are kept whole and it is named.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <thread>

#include "import_session.h"
#include "rx_pass_file.h"
#include "rx_records.h"

namespace {

// The name a pass takes when its second's first name is free, for messages.
std::string pass_title(const PendingPass& pass) { return pass_name(pass.first_utc, 1); }

// Writing stops at the first pass that does not fit (or whose file cannot be written):
// the passes before it are kept whole, it and those after it are not written, and the
// message names it.
void writing_stops(ImportSession& im, const std::string& pass, size_t after, const std::string& why)
{
    import_say(pass + (after ? " and the " + std::to_string(after) + " pass" + (after == 1 ? "" : "es") + " after it" : "") +
               " not written: cannot write into " + im.options->dir + ": " + why);
    im.stop_status = import_dir_failed;
}

bool write_capture(ImportSession& im, std::span<const uint32_t> frames, CaptureFile& file, std::string& error)
{
    if (!capture_open(im.writer, file, error)) return false;
    for (uint32_t index : frames) {
        const ImportFrame& frame = im.run.frames[index];
        capture_frame(im.writer, file, frame.time_ms, frame_bytes(im.run, frame, im.frame_buffer));
        image_hand_back(im.run, frame.image);
    }
    if (!capture_end(im.writer, file)) {
        error = strerror(file.error);
        capture_discard(im.writer, file);
        return false;
    }
    im.batch_bytes += file.bytes;
    im.batch_captures += 1;
    return true;
}

void drop_passes(ImportSession& im, std::vector<PendingPass>& batch, size_t from)
{
    for (size_t k = from; k < batch.size(); ++k)
        for (PendingCapture& capture : batch[k].captures) capture_discard(im.writer, capture.file);
    batch.resize(from);
}

}  // namespace

bool prepare_pass(ImportSession& im, const PassRange& range, size_t passes_after)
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

    std::string error;
    kept_frames(im.run, pass, UINT32_MAX, options.every_copy, im.copies, im.kept);
    summary.merged.frames = im.kept.size();
    pending.captures.push_back(PendingCapture{CaptureFile{}, ""});
    bool whole = write_capture(im, im.kept, pending.captures.back().file, error);
    if (whole && options.per_station) {
        std::vector<std::string> names = station_names(im.run, im.observers);
        summary.per_station_captures.resize(im.observers.size());
        for (size_t i = 0; whole && i < im.observers.size(); ++i) {
            kept_frames(im.run, pass, im.observers[i], options.every_copy, im.copies, im.kept);
            CaptureSummary& station = summary.per_station_captures[i];
            station.station = im.run.observers[im.observers[i]];
            station.frames = im.kept.size();
            pending.captures.push_back(PendingCapture{CaptureFile{}, names[i]});
            whole = write_capture(im, im.kept, pending.captures.back().file, error);
        }
    }
    if (whole) return true;
    pending.captures.pop_back();  // the one that failed is discarded already
    std::string title = pass_title(pending);
    drop_passes(im, im.batch, im.batch.size() - 1);
    writing_stops(im, title, passes_after, error);
    return false;
}

namespace {

// The batch being flushed is on the disk (its flush has ended); it is named, processed
// and told. When the flush failed, each file is made durable on its own: the passes up
// to the first that is not on the disk are kept, that one and every later one (the
// batch being written included) are not.
void complete_flush(ImportSession& im)
{
    if (im.flusher.joinable()) im.flusher.join();
    std::vector<PendingPass>& batch = im.flushing;
    if (batch.empty()) return;
    if (im.flush_failed) {
        for (size_t k = 0; k < batch.size(); ++k) {
            for (PendingCapture& capture : batch[k].captures) {
                if (fsync(capture.file.fd) == 0) continue;
                std::string why = strerror(errno), title = pass_title(batch[k]);
                size_t after = batch.size() - k - 1 + im.batch.size() + im.flushing_after;
                drop_passes(im, batch, k);
                drop_passes(im, im.batch, 0);
                writing_stops(im, title, after, why);
                break;
            }
        }
    }
    bool naming = true;
    for (PendingPass& pass : batch) {
        std::string merged_name;
        for (size_t c = 0; c < pass.captures.size(); ++c) {
            PendingCapture& capture = pass.captures[c];
            CaptureSummary& summary = c == 0 ? pass.summary.merged : pass.summary.per_station_captures[c - 1];
            if (!naming || (c > 0 && merged_name.empty())) {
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
                import_say(error);
                im.refused = true;
            } else {
                import_say(error);
                im.stop_status = import_dir_failed;
                naming = false;
            }
        }
        if (!merged_name.empty()) (pass.summary.merged.state == "written" ? im.written : im.unchanged) += 1;
    }
    fsync(im.dir_fd);
    plot_and_tell_batch(im, batch);
    batch.clear();
}

}  // namespace

void finish_batch(ImportSession& im, size_t passes_after, bool last)
{
    // The batch before this one is named once its flush has ended; this one's flush runs
    // on another thread while the next batch is written, so the disk's time is not the
    // import's. The flush of the whole file system (syncfs) costs about what one file's
    // would.
    complete_flush(im);
    if (im.batch.empty()) return;
    im.flushing.swap(im.batch);
    im.flushing_after = passes_after;
    im.batch_bytes = 0;
    im.batch_captures = 0;
    im.flush_failed = false;
    im.flusher = std::thread([&im] { im.flush_failed = syncfs(im.dir_fd) != 0; });
    if (last) complete_flush(im);
}
