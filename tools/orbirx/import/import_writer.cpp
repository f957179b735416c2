/*
 * Encodes timestamped frames into a shared buffer, writes them to one capture at a time and gives
 * the result a name only at the end. The required order is writer_reset, capture_open,
 * capture_frame for each frame, capture_end, then capture_publish, or capture_discard to drop the
 * capture. Publishing does not flush, so skipping capture_end would leave bytes behind in the
 * buffer. The first write error stays in the capture and is reported by capture_end. What the file
 * system and process permit is learned on the first attempt and kept in the writer for later
 * captures.
 */
#include "import_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/write_all.h"

namespace {

constexpr size_t write_piece_bytes = 64u << 10;

// Named temporaries (only where the file system makes no unnamed files) are removed when
// a signal ends the run, so none is left behind; the handler reads only these arrays.
constexpr int temp_slots = 128;
char temp_names[temp_slots][64];
volatile sig_atomic_t temp_dir_fd = -1;

// Restoring the default action before raising again makes the process end by the same signal, so
// its parent sees the true cause.
void remove_temporaries(int signal_number)
{
    for (auto& name : temp_names)
        if (name[0] != '\0') unlinkat(temp_dir_fd, name, 0);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Handlers are installed with the first named temporary, so a run using unnamed files keeps its
// signal behaviour. One directory descriptor serves all slots, so the names recorded together must
// belong to the same directory.
void remember_temporary(int dir_fd, const std::string& name)
{
    static bool handlers = false;
    if (!handlers) {
        signal(SIGINT, remove_temporaries);
        signal(SIGTERM, remove_temporaries);
        signal(SIGHUP, remove_temporaries);
        handlers = true;
    }
    temp_dir_fd = dir_fd;
    for (auto& slot : temp_names)
        if (slot[0] == '\0') {
            snprintf(slot, sizeof slot, "%s", name.c_str());
            return;
        }
}

void forget_temporary(const std::string& name)
{
    // Clearing the first byte is enough: the handler and the search for a free slot both test only
    // that byte.
    for (auto& slot : temp_names)
        if (name == slot) slot[0] = '\0';
}

// After a failed write the buffer is still counted and emptied, so `bytes` matches the file's size
// only while `error` is 0.
void flush_buffer(PassWriter& writer, CaptureFile& capture)
{
    if (writer.buffer.empty()) return;
    if (capture.error == 0) write_all(capture.fd, writer.buffer.data(), writer.buffer.size(), capture.error);
    capture.bytes += writer.buffer.size();
    writer.buffer.clear();
}

// The file `name` in DIR holds exactly the capture's bytes.
bool same_contents(int dir_fd, const std::string& name, const CaptureFile& capture)
{
    // O_NONBLOCK keeps the open from hanging should the name have become a FIFO since it was
    // looked at.
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    static uint8_t mine[write_piece_bytes], theirs[write_piece_bytes];
    bool same = true;
    for (uint64_t at = 0; same && at < capture.bytes;) {
        size_t want = capture.bytes - at < write_piece_bytes ? static_cast<size_t>(capture.bytes - at) : write_piece_bytes;
        ssize_t a = pread(capture.fd, mine, want, static_cast<off_t>(at));
        ssize_t b = pread(fd, theirs, want, static_cast<off_t>(at));
        same = a == static_cast<ssize_t>(want) && b == a && memcmp(mine, theirs, want) == 0;
        at += want;
    }
    close(fd);
    return same;
}

// Gives the capture the name `name`: 0, or errno (EEXIST when the name was taken).
int link_capture(PassWriter& writer, CaptureFile& capture, const std::string& name)
{
    if (!capture.temp_name.empty()) {
        if (renameat2(writer.dir_fd, capture.temp_name.c_str(), writer.dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
            forget_temporary(capture.temp_name);
            capture.temp_name.clear();
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // No exchange-free rename here: a second link and the temporary's name removed.
        if (linkat(writer.dir_fd, capture.temp_name.c_str(), writer.dir_fd, name.c_str(), 0) != 0) return errno;
        unlinkat(writer.dir_fd, capture.temp_name.c_str(), 0);
        forget_temporary(capture.temp_name);
        capture.temp_name.clear();
        return 0;
    }
    // The descriptor itself where the process may link one (it saves resolving a path
    // through /proc for every pass), else its name in /proc.
    if (!writer.no_empty_path_link) {
        if (linkat(capture.fd, "", writer.dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL) return errno;
        writer.no_empty_path_link = true;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", capture.fd);
    // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW makes the link point to the open file
    // behind it.
    if (linkat(AT_FDCWD, path, writer.dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

}  // namespace

void kiss_append_frame(std::vector<uint8_t>& out, uint8_t command, std::span<const uint8_t> body)
{
    // Grows `out` to the largest possible encoding, encodes in place, then trims to the length
    // returned. `body` must not point into `out`, since resizing can move its storage.
    const size_t at = out.size();
    out.resize(at + kiss_frame_max_bytes(body.size()));
    out.resize(at + kiss_encode(command, body, std::span<uint8_t>(out).subspan(at)));
}

void append_timestamp_frame(std::vector<uint8_t>& out, int64_t time_ms)
{
    uint8_t stamp[8];
    uint64_t ms = static_cast<uint64_t>(time_ms);
    // Fills from the last byte backwards for big-endian order: 1000 ms (03E8h) gives stamp[7] =
    // E8h, stamp[6] = 03h and zeros before them.
    for (int i = 7; i >= 0; --i) {
        stamp[i] = static_cast<uint8_t>(ms);
        ms >>= 8;
    }
    kiss_append_frame(out, kiss_timestamp_command, stamp);
}

void append_timestamped_frame(std::vector<uint8_t>& out, int64_t time_ms, std::span<const uint8_t> frame)
{
    append_timestamp_frame(out, time_ms);
    kiss_append_frame(out, kiss_data_command, frame);
}

void writer_reset(PassWriter& writer, int dir_fd)
{
    writer = PassWriter{};
    writer.dir_fd = dir_fd;
    // A flush comes only after a whole frame is appended, so the buffer can pass the piece size;
    // the extra room avoids regrowth.
    writer.buffer.reserve(write_piece_bytes + 2 * 65536 + 64);
}

bool capture_open(PassWriter& writer, CaptureFile& capture, std::string& error)
{
    // The old descriptor is overwritten, not closed, so the previous capture must be published or
    // discarded first.
    capture = CaptureFile{};
    if (!writer.named_temporaries) {
        capture.fd = openat(writer.dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (capture.fd >= 0) return true;
        // These errors mean unnamed files are unsupported here; others, such as a full disk or
        // missing permission, would defeat a named file too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = strerror(errno);
            return false;
        }
        writer.named_temporaries = true;
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".orbirx-import-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".part";
        capture.fd = openat(writer.dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (capture.fd >= 0) {
            capture.temp_name = name;
            remember_temporary(writer.dir_fd, name);
            return true;
        }
        if (errno != EEXIST) break;
    }
    error = strerror(errno);
    return false;
}

void capture_frame(PassWriter& writer, CaptureFile& capture, int64_t time_ms, std::span<const uint8_t> frame)
{
    append_timestamped_frame(writer.buffer, time_ms, frame);
    if (writer.buffer.size() >= write_piece_bytes) flush_buffer(writer, capture);
}

bool capture_end(PassWriter& writer, CaptureFile& capture)
{
    flush_buffer(writer, capture);
    return capture.error == 0;
}

// Sets `name` only for written or unchanged, and `error` only for failed. If name 1 holds other
// bytes and name 2 is free, the capture becomes name 2.
PublishResult capture_publish(PassWriter& writer, CaptureFile& capture, const std::function<std::string(int)>& name_of,
                              int variants, std::string& name, std::string& error)
{
    PublishResult result = publish_refused;
    for (int variant = 1; variant <= variants; ++variant) {
        std::string candidate = name_of(variant);
        // The link first (a new pass's name is free: no look needed); a name that is
        // taken is looked at, and linked again once should it have gone meanwhile.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int failure = link_capture(writer, capture, candidate);
            if (failure == 0) {
                name = candidate;
                result = publish_written;
                break;
            }
            if (failure != EEXIST) {
                error = "cannot name " + candidate + ": " + strerror(failure);
                result = publish_failed;
                break;
            }
            struct stat info;
            if (fstatat(writer.dir_fd, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                // The cheap type and size checks come first, so contents are read only when they
                // could match. Otherwise the result stays refused and the next variant is tried.
                if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == capture.bytes &&
                    same_contents(writer.dir_fd, candidate, capture)) {
                    name = candidate;
                    result = publish_unchanged;
                }
                break;
            }
            if (errno != ENOENT) {
                error = "cannot look at " + candidate + ": " + strerror(errno);
                result = publish_failed;
                break;
            }
        }
        if (result != publish_refused) break;
    }
    // Runs for every outcome. After a successful link the temporary name is already cleared, so
    // this just closes the descriptor.
    capture_discard(writer, capture);
    return result;
}

void capture_discard(PassWriter& writer, CaptureFile& capture)
{
    if (!capture.temp_name.empty()) {
        unlinkat(writer.dir_fd, capture.temp_name.c_str(), 0);
        forget_temporary(capture.temp_name);
        capture.temp_name.clear();
    }
    // Closing an unnamed file that was not linked frees it. Resetting `fd` makes a second discard
    // harmless.
    if (capture.fd >= 0) close(capture.fd);
    capture.fd = -1;
}
