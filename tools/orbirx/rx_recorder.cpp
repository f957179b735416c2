#include "rx_recorder.h"

#include "format/kiss_encode.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "rx_pass_file.h"

namespace {

RxPass* receiving(Recorder& recorder)
{
    if (recorder.passes.empty() || recorder.passes.back().ended) return nullptr;
    return &recorder.passes.back();
}

std::string summary(const RxPass& pass)
{
    std::string text = pass_label(pass) + " ended: " + std::to_string(pass.received - pass.dropped) + " bytes";
    if (pass.cut) text += ", its last frame cut (no closing FEND came)";
    if (pass.dropped > 0) text += "; incomplete: " + std::to_string(pass.dropped) + " bytes dropped";
    // The summary is made when the pass ends, so these bytes may still reach the file; if they do
    // not, pass_close adds a note of its own.
    uint64_t waiting = pass_waiting_bytes(pass);
    if (waiting > 0) text += "; " + std::to_string(waiting) + " of them wait in memory until the file takes them";
    return text;
}

int end_pass(Recorder& recorder, RxPass& pass, bool cut)
{
    pass.ended = true;
    pass.cut = cut;
    pass.end_by_ms = -1;
    recorder.last_ended = RxPassTally{pass_label(pass), pass.received, pass.frame_count.frames, pass.last_frame_utc,
                                      pass.chunks.chunks, chunks_slots(pass.chunks)};
    recorder.notes.push_back(summary(pass));
    return rx_event_ended;
}

// The gap of the pass taking bytes: it ends between frames; inside one it waits for the
// frame's end, at most one more gap.
int settle(Recorder& recorder, int64_t now_ms)
{
    RxPass* pass = receiving(recorder);
    if (!pass) return rx_event_none;
    // With a gap of 5000 ms and the last byte at 10000, the pass ends at 15000 if it is between
    // frames. Inside a frame end_by_ms becomes 20000 and stays there even when more bytes without
    // a FEND come, so an endless frame cannot keep the pass open.
    if (pass->end_by_ms < 0 && now_ms - pass->last_byte_ms >= recorder.gap_ms) {
        if (!pass->frame_open) return end_pass(recorder, *pass, false);
        pass->end_by_ms = pass->last_byte_ms + 2 * recorder.gap_ms;
    }
    if (pass->end_by_ms >= 0 && now_ms >= pass->end_by_ms) return end_pass(recorder, *pass, true);
    return rx_event_none;
}

// Passes that ended and have everything in their files are closed; a file that vanished
// since the last look is made again first, while its bytes can still be copied.
int close_done(Recorder& recorder, int64_t now_ms, time_t utc)
{
    bool closing = false;
    for (const RxPass& pass : recorder.passes) closing = closing || (pass.ended && !pass_waiting(pass));
    if (!closing) return rx_event_none;
    int events = pass_files_check(recorder, now_ms, utc);
    for (auto it = recorder.passes.begin(); it != recorder.passes.end();) {
        // Asked again because the check may have moved a pass to a new file that has not taken
        // everything yet; such a pass stays.
        if (!it->ended || pass_waiting(*it)) {
            ++it;
            continue;
        }
        pass_close(recorder, *it);
        it = recorder.passes.erase(it);
    }
    return events;
}

int start_pass(Recorder& recorder, int64_t now_ms, time_t utc)
{
    // A DIR that went away between passes is made again before the pass needs it.
    int events = pass_files_check(recorder, now_ms, utc);
    if (events & rx_event_failed) return events;
    RxPass pass;
    pass.first_utc = utc;
    pass.last_byte_ms = now_ms;
    pass.synced_ms = now_ms;
    // The list holds a copy, so the file is opened for back() and not for the local variable. If
    // no file can be made, the pass stays in the list and holds its bytes.
    recorder.passes.push_back(pass);
    recorder.passes_recorded += 1;
    return events | pass_open_file(recorder, recorder.passes.back(), now_ms, utc);
}

void put(Recorder& recorder, RxPass& pass, const uint8_t* data, size_t count, int64_t now_ms)
{
    if (count == 0) return;
    pass.received += count;
    pass.last_byte_ms = now_ms;
    pass.frame_open = data[count - 1] != FEND;
    pass_put(recorder, pass, data, count, now_ms);
}

// What comes between a frame's opening FEND and its first byte with --timestamps: the
// rest of a timestamp frame (command 09h, the milliseconds since 1970 big-endian, FEND)
// and the FEND that opens the frame again, so the file holds gr-satellites' layout.
size_t timestamp_insert(int64_t utc_ms, uint8_t (&out)[kiss_frame_max_bytes(8) + 1])
{
    uint8_t stamp[8];
    uint64_t ms = static_cast<uint64_t>(utc_ms);
    // Filled from the end, lowest eight bits first: 0x0102 puts 02 in stamp[7] and 01 in stamp[6].
    for (int i = 7; i >= 0; --i) {
        stamp[i] = static_cast<uint8_t>(ms);
        ms >>= 8;
    }
    size_t n = kiss_encode(kiss_timestamp_command, stamp, out);
    out[n] = FEND;
    return n + 1;
}

// The source's frames, counted as the summary counts those of the pass file; the
// timestamp frames of --timestamps are not among them (they are inserted after this).
// The spectrum's chunks are counted here too, on the bytes this pass takes and no others,
// so the bytes that end a pass count for it and not for the next.
void count_frames(const Recorder& recorder, RxPass& pass, const uint8_t* data, size_t count)
{
    bool frame_ended = false;
    frame_count_bytes(pass.frame_count, data, count, frame_ended);
    if (frame_ended) pass.last_frame_utc = static_cast<time_t>(recorder.stamp_ms / 1000);
    if (recorder.count_chunks) chunks_take(pass.chunks, data, count);
}

void take(Recorder& recorder, RxPass& pass, const uint8_t* data, size_t count, int64_t now_ms)
{
    count_frames(recorder, pass, data, count);
    if (recorder.timestamps) {
        // A frame begins where a byte other than FEND follows a FEND.
        bool after_fend = pass.received > 0 && !pass.frame_open;
        size_t from = 0;
        for (size_t i = 0; i < count; ++i) {
            if (after_fend && data[i] != FEND) {
                put(recorder, pass, data + from, i - from, now_ms);
                uint8_t insert[kiss_frame_max_bytes(8) + 1];
                size_t n = timestamp_insert(recorder.stamp_ms, insert);
                // The encoder's opening FEND is the one already in the file.
                put(recorder, pass, insert + 1, n - 1, now_ms);
                from = i;
            }
            after_fend = data[i] == FEND;
        }
        data += from;
        count -= from;
    }
    put(recorder, pass, data, count, now_ms);
}

}  // namespace

void recorder_reset(Recorder& recorder, int dir_fd, const std::string& dir_path, int64_t gap_ms)
{
    // What the old state still owns is closed before the assignment below forgets the descriptors.
    // The new dir_fd then belongs to the recorder, which closes it at the next reset or when DIR
    // is replaced.
    for (RxPass& pass : recorder.passes) pass_close(recorder, pass);
    for (RxHandover& handover : recorder.handovers)
        if (handover.read_fd >= 0) close(handover.read_fd);
    if (recorder.dir_fd >= 0) close(recorder.dir_fd);
    // Options such as timestamps go back to their defaults here, so they must be set after this
    // call.
    recorder = Recorder{};
    recorder.dir_fd = dir_fd;
    recorder.dir_path = dir_path;
    recorder.gap_ms = gap_ms;
    struct stat info;
    if (dir_fd >= 0 && fstat(dir_fd, &info) == 0) {
        recorder.dir_device = info.st_dev;
        recorder.dir_inode = info.st_ino;
        // Only the permission bits, which reopen_dir gives to a DIR it makes again.
        recorder.dir_mode = info.st_mode & 07777;
    }
}

int recorder_bytes(Recorder& recorder, const uint8_t* data, size_t count, int64_t now_ms, time_t utc)
{
    if (count == 0) return rx_event_none;
    recorder.stamp_ms = recorder.utc_ms ? recorder.utc_ms : static_cast<int64_t>(utc) * 1000;
    recorder.utc_ms = 0;
    int events = settle(recorder, now_ms);
    while (count > 0) {
        RxPass* pass = receiving(recorder);
        if (!pass) {
            events |= start_pass(recorder, now_ms, utc);
            if (events & rx_event_failed) return events;
            pass = &recorder.passes.back();
            if (recorder.lead_fend && data[0] != FEND) take(recorder, *pass, &FEND, 1, now_ms);
            recorder.lead_fend = false;
        }
        if (pass->end_by_ms >= 0) {
            // Waiting for the frame's end: the bytes through its FEND still belong to it.
            const void* fend = memchr(data, FEND, count);
            if (fend) {
                size_t through = static_cast<size_t>(static_cast<const uint8_t*>(fend) - data) + 1;
                take(recorder, *pass, data, through, now_ms);
                events |= end_pass(recorder, *pass, false);
                recorder.lead_fend = true;
                data += through;
                count -= through;
                continue;
            }
        }
        take(recorder, *pass, data, count, now_ms);
        count = 0;
    }
    RxPass* pass = receiving(recorder);
    if (pass && now_ms - pass->synced_ms >= rx_sync_period_ms) pass_flush(recorder, *pass, now_ms);
    return events | close_done(recorder, now_ms, utc);
}

int recorder_tick(Recorder& recorder, int64_t now_ms, time_t utc)
{
    int events = settle(recorder, now_ms);
    // Vanished files are found before the retries below write to them. Without passes DIR is not
    // watched; start_pass looks at it instead.
    if (!recorder.passes.empty() && now_ms - recorder.checked_ms >= rx_check_period_ms) {
        events |= pass_files_check(recorder, now_ms, utc);
        if (events & rx_event_failed) return events;
    }
    for (RxPass& pass : recorder.passes) {
        if (pass_waiting(pass) && now_ms >= pass.retry_ms) events |= pass_retry(recorder, pass, now_ms, utc);
        if (pass.dirty && now_ms - pass.synced_ms >= rx_sync_period_ms) pass_flush(recorder, pass, now_ms);
    }
    return events | close_done(recorder, now_ms, utc);
}

int recorder_end_pass(Recorder& recorder, int64_t now_ms, time_t utc)
{
    RxPass* pass = receiving(recorder);
    if (!pass) return rx_event_none;
    int events = end_pass(recorder, *pass, pass->frame_open);
    return events | close_done(recorder, now_ms, utc);
}

int recorder_finish(Recorder& recorder, int64_t now_ms, time_t utc)
{
    int events = recorder_end_pass(recorder, now_ms, utc);
    for (RxPass& pass : recorder.passes) {
        // One last try that does not wait for retry_ms; pass_close then counts what is left as
        // lost.
        if (pass_waiting(pass)) events |= pass_retry(recorder, pass, now_ms, utc);
        pass_close(recorder, pass);
    }
    recorder.passes.clear();
    return events;
}

int64_t recorder_deadline_ms(const Recorder& recorder)
{
    if (recorder.passes.empty()) return -1;
    int64_t deadline = recorder.checked_ms + rx_check_period_ms;
    auto sooner = [&](int64_t t) {
        if (t < deadline) deadline = t;
    };
    for (const RxPass& pass : recorder.passes) {
        // These times mirror the conditions in settle and recorder_tick. One at which the tick did
        // nothing would wake the caller again and again.
        if (!pass.ended) sooner(pass.end_by_ms >= 0 ? pass.end_by_ms : pass.last_byte_ms + recorder.gap_ms);
        if (pass_waiting(pass)) sooner(pass.retry_ms);
        if (pass.dirty) sooner(pass.synced_ms + rx_sync_period_ms);
    }
    return deadline;
}

const RxPass* recorder_receiving(const Recorder& recorder)
{
    // The cast is harmless, since receiving only reads and the result is const again.
    return receiving(const_cast<Recorder&>(recorder));
}

bool recorder_writing(const Recorder& recorder, const std::string& name)
{
    // Ended passes count too while they wait for their files, and a moved pass is found only by
    // its new name.
    for (const RxPass& pass : recorder.passes)
        if (pass.name == name) return true;
    return false;
}
