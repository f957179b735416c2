/*
 * Carries a pass's bytes into its file and keeps them in order when the file or its directory
 * fails. pass_put writes straight through while nothing waits; after a short write the rest goes
 * to pass.held, and later bytes queue behind it until pass_retry has opened a file, copied back a
 * vanished one and drained the queue. pass_files_check finds vanished files and hands each to
 * relocate, which turns the old descriptor into the copy source. Written bytes wake the reader
 * through the pipe made with the file. Held bytes of all passes share one limit, so
 * recorder.held_bytes must change together with pass.held.
 */
#include "rx_pass_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/write_all.h"

namespace {

// Resetting to -1 makes a second call harmless, so a descriptor number reused elsewhere is not
// closed by mistake.
void close_fd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

void note(Recorder& recorder, const std::string& text)
{
    recorder.notes.push_back(text);
}

// Whole multiples of 1048576 read as MiB: 67108864 gives "64 MiB", while 1500000 gives "1500000
// bytes".
std::string amount(size_t bytes)
{
    if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The bytes are in the file: now the reader may be woken. EAGAIN (a wake-up is pending)
// and EPIPE (orbiplot has gone) are both fine.
void wake(RxPass& pass)
{
    if (pass.wake_fd < 0) return;
    const char byte = 1;
    ssize_t ignored = write(pass.wake_fd, &byte, 1);
    (void)ignored;
}

// Zero bytes return early, so a failed write neither marks the file for flushing nor wakes the
// reader for nothing.
void wrote(RxPass& pass, size_t count)
{
    if (count == 0) return;
    pass.written += count;
    pass.dirty = true;
    wake(pass);
}

// An empty hold_reason means no holding is under way. The first call notes the reason and opens
// the episode; further failures replace the reason and push the retry back without another note.
void start_holding(Recorder& recorder, RxPass& pass, const std::string& reason, int64_t now_ms)
{
    if (pass.hold_reason.empty()) {
        note(recorder, reason + "; holding what comes in memory (at most " + amount(recorder.hold_limit_bytes) +
                           " in all) and trying again every second");
        pass.hold_since_ms = now_ms;
        // Remembers the running total, so stop_holding can report the loss of this episode alone.
        pass.hold_dropped = pass.dropped;
        pass.dropping = false;
    }
    pass.hold_reason = reason;
    pass.retry_ms = now_ms + rx_check_period_ms;
}

void stop_holding(Recorder& recorder, RxPass& pass, int64_t now_ms)
{
    // Whole seconds, rounded down: 2999 ms reads as 2 s.
    std::string text = pass.name + ": holding ends after " + std::to_string((now_ms - pass.hold_since_ms) / 1000) +
                       " s, what was held is in the file";
    uint64_t lost = pass.dropped - pass.hold_dropped;
    if (lost > 0) text += "; " + std::to_string(lost) + " bytes beyond the limit were dropped: the pass is incomplete";
    note(recorder, text);
    pass.hold_reason.clear();
    pass.dropping = false;
}

// The limit covers all passes together. With a limit of 100 and 90 held, 30 new bytes leave room
// for 10: those are kept and 20 are counted as dropped. The dropping flag limits the note to one
// per episode.
void hold(Recorder& recorder, RxPass& pass, const uint8_t* data, size_t count)
{
    // The comparison keeps the unsigned subtraction from wrapping to a huge room if the limit is
    // already exceeded.
    size_t room = recorder.hold_limit_bytes > recorder.held_bytes ? recorder.hold_limit_bytes - recorder.held_bytes : 0;
    size_t kept = count < room ? count : room;
    pass.held.append(reinterpret_cast<const char*>(data), kept);
    recorder.held_bytes += kept;
    if (kept == count) return;
    pass.dropped += count - kept;
    if (!pass.dropping)
        note(recorder, pass_label(pass) + ": " + amount(recorder.hold_limit_bytes) +
                           " held in memory, the limit: what comes now is dropped, and counted, until the file takes bytes again");
    pass.dropping = true;
}

// The rest of a vanished file into the new one.
bool copy_vanished(Recorder& recorder, RxPass& pass, int64_t now_ms)
{
    // Static keeps 64 KiB off the stack, but makes the function unfit for two threads at once.
    static uint8_t buffer[65536];
    while (pass.copied < pass.copy_end) {
        uint64_t left = pass.copy_end - pass.copied;
        // pread takes its offset from pass.copied, so a copy interrupted by a failed write resumes
        // there whatever the descriptor's own position is.
        ssize_t got = pread(pass.copy_fd, buffer, left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer,
                            static_cast<off_t>(pass.copied));
        if (got <= 0) {
            note(recorder, pass.name + ": the vanished file cannot be read back (" +
                               std::string(got < 0 ? strerror(errno) : "it is shorter than written") + "): " +
                               std::to_string(left) + " bytes of it are lost, the pass is incomplete");
            // The unreadable rest is counted as dropped and the copy still ends as done, so that
            // held bytes are not blocked for good behind a file that cannot be read.
            pass.dropped += left;
            break;
        }
        int error = 0;
        size_t n = write_all(pass.fd, buffer, static_cast<size_t>(got), error);
        // Advances by what was written, not by what was read; the unwritten tail is read again on
        // the next retry.
        pass.copied += n;
        wrote(pass, n);
        if (n < static_cast<size_t>(got)) {
            start_holding(recorder, pass, "cannot write " + pass.name + ": " + strerror(error), now_ms);
            return false;
        }
    }
    close_fd(pass.copy_fd);
    return true;
}

// DIR's path names another directory than the one open, or none: open what it names now,
// or make it again.
int reopen_dir(Recorder& recorder)
{
    const char* path = recorder.dir_path.c_str();
    bool made = false;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdir(path, recorder.dir_mode) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            // This also catches a missing parent, since mkdir makes just the last part of the
            // path. EEXIST is let through because someone else may have made DIR in between.
            recorder.error = "DIR " + recorder.dir_path + " vanished and cannot be made again: " + strerror(errno) +
                             "; what the passes still open in it hold is lost with it";
            return rx_event_failed;
        }
        fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        recorder.error = "DIR " + recorder.dir_path + " vanished and cannot be opened again: " + strerror(errno) +
                         "; what the passes still open in it hold is lost with it";
        if (fd >= 0) close(fd);
        return rx_event_failed;
    }
    note(recorder, made ? "DIR " + recorder.dir_path + " vanished (deleted or moved away): made it again"
                        : "DIR " + recorder.dir_path + " is another directory now: the pass files go on there");
    // The old descriptor is given up after the new one has passed fstat, so a failure above leaves
    // the recorder's directory state as it was.
    close_fd(recorder.dir_fd);
    recorder.dir_fd = fd;
    recorder.dir_device = info.st_dev;
    recorder.dir_inode = info.st_ino;
    return rx_event_none;
}

bool dir_still_there(const Recorder& recorder)
{
    // Two tests are needed: a link count of 0 shows the open directory was deleted, and a
    // differing device or inode shows the path now leads to another one.
    struct stat open_dir;
    struct stat named;
    if (fstat(recorder.dir_fd, &open_dir) != 0 || open_dir.st_nlink == 0) return false;
    return stat(recorder.dir_path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           named.st_dev == recorder.dir_device && named.st_ino == recorder.dir_inode;
}

// The pass file vanished: a new file takes its bytes from the old descriptor, and the
// old reader's pipe ends (its run reads a file nobody sees any more).
int relocate(Recorder& recorder, RxPass& pass, int64_t now_ms, time_t utc, bool with_dir)
{
    std::string old = pass.name;
    if (pass.copy_fd >= 0) {
        // The vanished file was itself still being filled from an earlier one, which
        // holds all of its bytes.
        close_fd(pass.fd);
    } else {
        // The old descriptor still reaches the bytes although the name is gone. Its written count
        // becomes the length to copy; bytes held since then follow after it.
        pass.copy_fd = pass.fd;
        pass.copy_end = pass.written;
        pass.fd = -1;
    }
    // The copy starts over for the new file. If 400 of 1000 bytes had reached a second file that
    // vanished too, all 1000 are copied again from the first.
    pass.copied = 0;
    pass.written = 0;
    pass.dirty = false;
    close_fd(pass.wake_fd);
    recorder.moved.push_back(old);
    // The text depends on the outcome of pass_retry, yet should be read before the notes
    // pass_retry adds, so its place is remembered and it is inserted there.
    size_t at = recorder.notes.size();
    int events = rx_event_moved | pass_retry(recorder, pass, now_ms, utc);
    std::string text = old + (with_dir ? " went with DIR" : " vanished from DIR (deleted or moved away)") + ": the pass goes on in ";
    text += pass.fd >= 0 ? (pass.name == old ? "a new " : "") + pass.name : std::string("a new file as soon as one can be made");
    text += ", which starts with the " + std::to_string(pass.copy_end) + " bytes received before";
    recorder.notes.insert(recorder.notes.begin() + static_cast<long>(at), text);
    return events;
}

}  // namespace

bool pass_waiting(const RxPass& pass)
{
    // Holding lasts until a retry has found the file taking bytes, even when everything
    // since was dropped: new bytes never jump ahead of the retry.
    return pass.fd < 0 || pass.copy_fd >= 0 || !pass.held.empty() || !pass.hold_reason.empty();
}

uint64_t pass_waiting_bytes(const RxPass& pass)
{
    // With 400 of 1000 bytes copied back and 50 held, 650 are waiting.
    return pass.held.size() + (pass.copy_fd >= 0 ? pass.copy_end - pass.copied : 0);
}

std::string pass_label(const RxPass& pass)
{
    if (!pass.name.empty()) return pass.name;
    struct tm parts;
    char stamp[64] = "the pass without a file";
    if (gmtime_r(&pass.first_utc, &parts) != nullptr)
        strftime(stamp, sizeof stamp, "the pass of %Y-%m-%d %H:%M:%S UTC (no file yet)", &parts);
    return stamp;
}

std::string pass_name(time_t utc, int variant)
{
    struct tm parts;
    char stamp[32] = "pass-00000000-000000";
    if (gmtime_r(&utc, &parts) != nullptr)
        strftime(stamp, sizeof stamp, "pass-%Y%m%d-%H%M%S", &parts);
    std::string name = stamp;
    if (variant > 1) {
        name += '-';
        name += std::to_string(variant);
    }
    return name + ".raw";
}

// Creating exclusively makes the test for a free name and the taking of it one step. The file is
// opened for reading as well because relocate may later copy from this descriptor.
int create_pass_file(int dir_fd, time_t utc, std::string& name)
{
    for (int variant = 1; variant <= rx_name_variants; ++variant) {
        std::string candidate = pass_name(utc, variant);
        // O_EXCL also refuses a symbolic link of that name, dangling or not.
        int fd = openat(dir_fd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        // Another name helps only against a taken one; other errors go straight to the caller.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int pass_open_file(Recorder& recorder, RxPass& pass, int64_t now_ms, time_t utc)
{
    std::string name;
    // Named by the first byte's time even when the file is made much later on a retry.
    int fd = create_pass_file(recorder.dir_fd, pass.first_utc, name);
    // Every name of that second taken: the present second names it.
    if (fd < 0 && errno == EEXIST && utc != pass.first_utc) fd = create_pass_file(recorder.dir_fd, utc, name);
    if (fd < 0) {
        start_holding(recorder, pass, "cannot create a pass file in " + recorder.dir_path + ": " + strerror(errno), now_ms);
        return rx_event_none;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        // The reason is built first because close and unlinkat may change errno. The empty file is
        // removed so that the next retry finds its name free.
        std::string reason = "cannot make the wake-up pipe of " + name + ": " + strerror(errno);
        close(fd);
        unlinkat(recorder.dir_fd, name.c_str(), 0);
        start_holding(recorder, pass, reason, now_ms);
        return rx_event_none;
    }
    // A full pipe already holds a wake-up that the reader has not taken: writing must
    // never block the recorder.
    fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    // The name itself survives a crash of the machine, not only the bytes.
    fsync(recorder.dir_fd);
    // The read end goes to whoever takes the handover. The last value is true when the pass
    // already had a name, so this file replaces a vanished one; it must be worked out before
    // pass.name is set below.
    recorder.handovers.push_back(RxHandover{name, pipe_fds[0], !pass.name.empty()});
    pass.fd = fd;
    pass.wake_fd = pipe_fds[1];
    pass.name = name;
    pass.synced_ms = now_ms;
    return rx_event_started;
}

void pass_put(Recorder& recorder, RxPass& pass, const uint8_t* data, size_t count, int64_t now_ms)
{
    if (pass_waiting(pass)) {
        hold(recorder, pass, data, count);
        return;
    }
    int error = 0;
    size_t n = write_all(pass.fd, data, count, error);
    wrote(pass, n);
    if (n == count) return;
    // Holding starts before hold runs: start_holding records the dropped total and clears the
    // dropping flag, so bytes dropped by this very call still count for the episode. If 600 of
    // 1000 bytes were written, the last 400 are held.
    start_holding(recorder, pass, "cannot write " + pass.name + ": " + strerror(error), now_ms);
    hold(recorder, pass, data + n, count - n);
}

int pass_retry(Recorder& recorder, RxPass& pass, int64_t now_ms, time_t utc)
{
    // Set before any attempt, so every early return below waits a full period before the next try.
    pass.retry_ms = now_ms + rx_check_period_ms;
    int events = rx_event_none;
    if (pass.fd < 0) {
        events |= pass_open_file(recorder, pass, now_ms, utc);
        if (pass.fd < 0) return events;
    }
    // The copied bytes came before the held ones, so nothing held may be written until the copy is
    // complete.
    if (pass.copy_fd >= 0 && !copy_vanished(recorder, pass, now_ms)) return events;
    if (!pass.held.empty()) {
        int error = 0;
        size_t n = write_all(pass.fd, reinterpret_cast<const uint8_t*>(pass.held.data()), pass.held.size(), error);
        wrote(pass, n);
        // Just the written prefix leaves the queue, and the shared count drops by the same amount.
        pass.held.erase(0, n);
        recorder.held_bytes -= n;
        if (!pass.held.empty()) {
            start_holding(recorder, pass, "cannot write " + pass.name + ": " + strerror(error), now_ms);
            return events;
        }
    }
    if (!pass.hold_reason.empty()) stop_holding(recorder, pass, now_ms);
    return events;
}

int pass_files_check(Recorder& recorder, int64_t now_ms, time_t utc)
{
    recorder.checked_ms = now_ms;
    int events = rx_event_none;
    bool dir_changed = !dir_still_there(recorder);
    // When DIR changed, every pass with a file is relocated, even if its old file still has a
    // link, because that file lies in the former directory.
    if (dir_changed) {
        events |= reopen_dir(recorder);
        if (events & rx_event_failed) return events;
    }
    for (RxPass& pass : recorder.passes) {
        if (pass.fd < 0) continue;
        struct stat info;
        if (!dir_changed && fstat(pass.fd, &info) == 0 && info.st_nlink > 0) continue;
        events |= relocate(recorder, pass, now_ms, utc, dir_changed);
    }
    return events;
}

void pass_flush(Recorder& recorder, RxPass& pass, int64_t now_ms)
{
    pass.synced_ms = now_ms;
    if (!pass.dirty || pass.fd < 0) return;
    // Cleared whether or not fsync succeeds; the next write sets it again.
    pass.dirty = false;
    // EINVAL and EROFS mean the target does not support syncing, so they are not reported.
    if (fsync(pass.fd) == 0 || errno == EINVAL || errno == EROFS) return;
    std::string reason = "cannot flush " + pass.name + " to disk: " + strerror(errno);
    if (reason != pass.flush_reason) note(recorder, reason);
    pass.flush_reason = reason;
}

void pass_close(Recorder& recorder, RxPass& pass)
{
    if (pass.fd >= 0) {
        pass.dirty = true;  // the last flush is never skipped
        pass_flush(recorder, pass, pass.synced_ms);
        if (close(pass.fd) != 0) note(recorder, "cannot close " + pass.name + ": " + strerror(errno) + "; its last bytes may be lost");
        pass.fd = -1;
    }
    // Counted before the queue is cleared and copy_fd closed, since pass_waiting_bytes looks at
    // both.
    uint64_t lost = pass_waiting_bytes(pass);
    if (lost > 0) {
        note(recorder, pass_label(pass) + ": " + std::to_string(lost) + " bytes could not be written (" + pass.hold_reason +
                           ") and are lost: the pass is incomplete");
        pass.dropped += lost;
    }
    // Gives this pass's share of the memory limit back to the others.
    recorder.held_bytes -= pass.held.size();
    pass.held.clear();
    close_fd(pass.copy_fd);
    // Closing the write end is the reader's end of file.
    close_fd(pass.wake_fd);
}
