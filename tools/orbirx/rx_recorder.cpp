#include "rx_recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void close_fd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Every byte or an error: a regular file may take a write in pieces.
bool write_all(int fd, const uint8_t* data, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool flush_pass(Recorder& recorder, int64_t now_ms)
{
    RxPass& pass = recorder.pass;
    pass.synced_ms = now_ms;
    if (!pass.dirty) return true;
    pass.dirty = false;
    if (fsync(pass.fd) != 0 && errno != EINVAL && errno != EROFS) {
        recorder.error = "cannot flush " + pass.name + ": " + strerror(errno);
        return false;
    }
    return true;
}

int start_pass(Recorder& recorder, int64_t now_ms, time_t utc)
{
    std::string name;
    int fd = create_pass_file(recorder.dir_fd, utc, name);
    if (fd < 0) {
        recorder.error = "cannot create a pass file in DIR: " + std::string(strerror(errno));
        return rx_event_failed;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        recorder.error = "cannot make the wake-up pipe: " + std::string(strerror(errno));
        close(fd);
        return rx_event_failed;
    }
    // A full pipe already holds a wake-up that the reader has not taken: writing must
    // never block the recorder.
    fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    // The name itself survives a crash of the machine, not only the bytes.
    fsync(recorder.dir_fd);
    close_fd(recorder.handover_fd);
    recorder.handover_fd = pipe_fds[0];
    recorder.handover_name = name;
    recorder.pass = RxPass{};
    recorder.pass.fd = fd;
    recorder.pass.wake_fd = pipe_fds[1];
    recorder.pass.name = name;
    recorder.pass.last_byte_ms = now_ms;
    recorder.pass.synced_ms = now_ms;
    recorder.in_pass = true;
    recorder.passes_recorded += 1;
    return rx_event_started;
}

}  // namespace

std::string pass_name(time_t utc, int variant)
{
    struct tm parts;
    char stamp[32] = "pass-00000000-000000";
    if (gmtime_r(&utc, &parts) != nullptr)
        strftime(stamp, sizeof stamp, "pass-%Y%m%d-%H%M%S", &parts);
    std::string name = stamp;
    if (variant > 1) name += "-" + std::to_string(variant);
    return name + ".raw";
}

int create_pass_file(int dir_fd, time_t utc, std::string& name)
{
    for (int variant = 1; variant <= rx_name_variants; ++variant) {
        std::string candidate = pass_name(utc, variant);
        // O_EXCL also refuses a symbolic link of that name, dangling or not.
        int fd = openat(dir_fd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void recorder_reset(Recorder& recorder, int dir_fd, int64_t gap_ms)
{
    close_fd(recorder.pass.fd);
    close_fd(recorder.pass.wake_fd);
    close_fd(recorder.handover_fd);
    recorder = Recorder{};
    recorder.dir_fd = dir_fd;
    recorder.gap_ms = gap_ms;
}

int recorder_end_pass(Recorder& recorder)
{
    if (!recorder.in_pass) return rx_event_none;
    RxPass& pass = recorder.pass;
    int events = rx_event_ended;
    pass.dirty = true;  // the last flush is never skipped
    if (!flush_pass(recorder, pass.synced_ms)) events |= rx_event_failed;
    if (close(pass.fd) != 0 && !(events & rx_event_failed)) {
        recorder.error = "cannot close " + pass.name + ": " + strerror(errno);
        events |= rx_event_failed;
    }
    pass.fd = -1;
    // Closing the write end is the reader's end of file.
    close_fd(pass.wake_fd);
    recorder.ended_name = pass.name;
    recorder.ended_bytes = pass.bytes;
    recorder.in_pass = false;
    return events;
}

int recorder_tick(Recorder& recorder, int64_t now_ms)
{
    if (!recorder.in_pass) return rx_event_none;
    if (now_ms - recorder.pass.last_byte_ms >= recorder.gap_ms) return recorder_end_pass(recorder);
    if (recorder.pass.dirty && now_ms - recorder.pass.synced_ms >= rx_sync_period_ms)
        if (!flush_pass(recorder, now_ms)) return rx_event_failed;
    return rx_event_none;
}

int recorder_bytes(Recorder& recorder, const uint8_t* data, size_t count, int64_t now_ms, time_t utc)
{
    if (count == 0) return rx_event_none;
    int events = rx_event_none;
    if (recorder.in_pass && now_ms - recorder.pass.last_byte_ms >= recorder.gap_ms) events |= recorder_end_pass(recorder);
    if (events & rx_event_failed) return events;
    if (!recorder.in_pass) {
        events |= start_pass(recorder, now_ms, utc);
        if (events & rx_event_failed) return events;
    }
    RxPass& pass = recorder.pass;
    if (!write_all(pass.fd, data, count)) {
        recorder.error = "cannot write " + pass.name + ": " + strerror(errno);
        return events | rx_event_failed;
    }
    pass.bytes += count;
    pass.dirty = true;
    pass.last_byte_ms = now_ms;
    // The bytes are in the file: now the reader may be woken. EAGAIN (a wake-up is
    // pending) and EPIPE (orbiplot has gone) are both fine.
    const char wake = 1;
    ssize_t ignored = write(pass.wake_fd, &wake, 1);
    (void)ignored;
    if (now_ms - pass.synced_ms >= rx_sync_period_ms && !flush_pass(recorder, now_ms)) events |= rx_event_failed;
    return events;
}

int64_t recorder_deadline_ms(const Recorder& recorder)
{
    if (!recorder.in_pass) return -1;
    int64_t gap_end = recorder.pass.last_byte_ms + recorder.gap_ms;
    if (!recorder.pass.dirty) return gap_end;
    int64_t sync_due = recorder.pass.synced_ms + rx_sync_period_ms;
    return sync_due < gap_end ? sync_due : gap_end;
}
