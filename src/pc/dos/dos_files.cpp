// DOS file services on the descriptors of a file store (file_store.h: the host's file
// system unless a test chose another). Reads of read-only handles are served from a large
// buffer, so that a scanner's 512-byte reads cost a memcpy, not a system call.
// A file a recorder is still writing is read as far as it goes; at its end the read waits
// through the host's growth source (host/recording.cpp), and only a read that found
// nothing new does, so reading a growing file costs nothing per byte.
#include "pc/dos/dos_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "pc/dos/dos_console.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/file_store.h"
#include "pc/dos/keyboard.h"

namespace {

constexpr int first_handle = 5;       // 0 to 4 are DOS's standard handles
constexpr int max_handles = 20;       // FILES=20
constexpr size_t read_buffer_bytes = 256 * 1024;
// The first read after an open or a seek asks for no more than this: a capture of 100 KB,
// the usual pass, then lives in the buffer's first 64 KB, and the host backs 16 pages of
// it instead of 26 (most runs read one such capture and end).
constexpr size_t first_read_bytes = 64 * 1024;
constexpr size_t max_pieces = 8;        // pieces of dos_write_pieces that go out as one
// The read-ahead starts on a page. The kernel's copy into a buffer that starts a few bytes
// past a page, as an ordinary allocation does, while the file's pages start on one, runs
// about five times slower on some processors (each load waits on the store just made 4 KiB
// below it), and was the biggest part of a text-mode scan's time.
constexpr std::align_val_t read_buffer_alignment{4096};

struct AlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, read_buffer_alignment); }
};

struct OpenFile {
    int fd = -1;                          // host descriptor; -1 when the slot is free
    std::string path;                     // as given to the open, for critical-error reports
    std::unique_ptr<uint8_t[], AlignedDelete> buffer;  // read-ahead of read-only handles
    size_t buffered = 0;                  // bytes in buffer
    size_t consumed = 0;                  // bytes of them already handed out
    bool fresh = true;                    // no host read since the open or the last seek
    dev_t device = 0;                     // identity of the file when it was opened
    ino_t inode = 0;
    bool growing = false;                 // the recording's file: reads wait at its end (cleared at close)
    int read_error = 0;                   // the first reason a read lost bytes, 0 when none did
    std::string temporary;                // dos_create_beside: the name written under until the commit
};

// The file that is still growing, and how its growth is waited on.
struct Growth {
    GrowthSource source;  // no wait: no file grows
    std::string path;     // the file as the host named it
};

OpenFile files[max_handles];
Growth growth;
const DosFileStore* store = &host_file_store;
std::string* stdout_sink = nullptr;
StdoutRoute stdout_route = nullptr;
std::string* stderr_sink = nullptr;
std::string stderr_held;               // standard error while the terminal shows the screen
bool stderr_holding = false;           // dos_hold_stderr
int last_error = 0;                    // dos_last_error

OpenFile* lookup(int handle)
{
    if (handle < first_handle || handle >= first_handle + max_handles) return nullptr;
    OpenFile* f = &files[handle - first_handle];
    return f->fd >= 0 ? f : nullptr;
}

// Opens `host_path` (the file's own name unless it is written under a temporary one);
// `path` is the name the fault injection, the critical-error dialogue and later calls know.
int open_with(const char* path, int flags, DosOperation operation, bool buffered, const char* host_path = nullptr)
{
    dos_service_entry();
    int slot = 0;
    while (slot < max_handles && files[slot].fd >= 0) ++slot;
    if (slot == max_handles || !path) {
        last_error = path ? EMFILE : EFAULT;
        return -1;
    }
    if (!host_path) host_path = path;
    for (;;) {
        int err = dos_injected_fault(operation, path);
        int fd = -1;
        if (!err) {
            fd = store->open(host_path, flags);
            if (fd < 0) err = errno;
        }
        if (fd >= 0) {
            struct stat st;
            // DOS opens no directory as a file.
            if (store->fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
                store->close(fd);
                last_error = EISDIR;
                return -1;
            }
            OpenFile& f = files[slot];
            f.fd = fd;
            f.path = path;
            f.buffered = f.consumed = 0;
            f.fresh = true;
            f.device = st.st_dev;
            f.inode = st.st_ino;
            f.read_error = 0;
            f.temporary.clear();
            if (buffered && !f.buffer)
                f.buffer.reset(static_cast<uint8_t*>(::operator new[](read_buffer_bytes, read_buffer_alignment)));
            return first_handle + slot;
        }
        CriticalAction action = dos_critical_error(err, operation, path);
        if (action == CriticalAction::retry) continue;
        last_error = err;
        return -1;  // an ignored open has no file to give either
    }
}

// One host read with the critical-error dialogue around it: bytes read (0 at the end of
// the file, and after an ignored error, since nothing was transferred), or -1.
long host_read(OpenFile& f, void* into, size_t count)
{
    for (;;) {
        int err = dos_injected_fault(DosOperation::read, f.path.c_str());
        ssize_t n = -1;
        if (!err) {
            do n = store->read(f.fd, into, count); while (n < 0 && errno == EINTR);
            if (n >= 0) return long(n);
            err = errno;
        }
        CriticalAction action = dos_critical_error(err, DosOperation::read, f.path.c_str());
        if (action == CriticalAction::retry) continue;
        last_error = err;
        if (!f.read_error) f.read_error = err;
        return action == CriticalAction::ignore ? 0 : -1;
    }
}

// Tops the read-ahead up to `wanted` bytes (or as many as it holds). What is buffered is
// first moved to the front, so that a failed host read leaves every byte not yet handed
// out in place: a failed call then hands out nothing, and its retry loses nothing.
// -1 when the host read failed, else 0 (the buffer may still be short: end of file).
[[gnu::always_inline]] inline int fill_buffer(OpenFile& f, size_t wanted)
{
    if (wanted > read_buffer_bytes) wanted = read_buffer_bytes;
    size_t held = f.buffered - f.consumed;
    if (held >= wanted) return 0;
    if (f.consumed) memmove(f.buffer.get(), f.buffer.get() + f.consumed, held);
    f.buffered = held;
    f.consumed = 0;
    while (f.buffered < wanted) {
        size_t room = read_buffer_bytes - f.buffered;
        if (f.fresh && room > first_read_bytes) room = first_read_bytes;
        f.fresh = false;
        long n = host_read(f, f.buffer.get() + f.buffered, room);
        if (n < 0) return -1;
        if (n == 0) break;
        f.buffered += size_t(n);
    }
    return 0;
}

void end_growth()
{
    if (growth.source.release) growth.source.release(growth.source.user);
    growth = Growth{};
}

bool growth_goes_on()
{
    return growth.source.wait && growth.source.growing(growth.source.user);
}

bool growing(const OpenFile& f)
{
    return f.growing && growth_goes_on();
}

// At the current end of a growing file: sleeps until the file grew or its growth ended,
// or a key is waiting. A break pressed meanwhile goes to its handler, and the wait goes
// on. 1 read the file again, 0 a key is waiting.
int wait_for_growth()
{
    for (;;) {
        if (keyboard_queued()) return 0;
        int news = growth.source.wait(growth.source.user);
        dos_service_entry();
        if (news) return 1;
    }
}

// A read of a read-only handle through its buffer: what the file holds up to `count`.
[[gnu::always_inline]] inline long buffered_read(OpenFile& f, void* buffer, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // A short count means the end of the file to the caller, so the buffer is filled as
    // far as the file goes; a read larger than the buffer goes through it in pieces.
    while (done < count) {
        if (fill_buffer(f, count - done) < 0) return done ? long(done) : -1;
        size_t take = f.buffered - f.consumed;
        if (take == 0) break;
        if (take > count - done) take = count - done;
        memcpy(out + done, f.buffer.get() + f.consumed, take);
        f.consumed += take;
        done += take;
        if (f.buffered < read_buffer_bytes && f.consumed == f.buffered) break;
    }
    return long(done);
}

// A read at the current end of a growing file: waits until the file has grown, then reads
// again (0 when a key is waiting, or at the true end once the recording is over). Kept
// out of dos_read, whose every call would otherwise pay for it.
[[gnu::noinline]] long read_when_grown(OpenFile& f, void* buffer, size_t count)
{
    long done = 0;
    while (done == 0 && growing(f) && wait_for_growth()) done = buffered_read(f, buffer, count);
    return done;
}

// Standard output may be a non-blocking descriptor shared with another process.
void wait_until_writable()
{
    struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

// The write loop of one piece of `count` bytes, of which `done` already reached the file
// and, when `err` is not 0, whose next host write has already failed with it. The bytes
// written (fewer on a full disk or after an ignored error), or -1 after a failed one.
long write_on(OpenFile& f, const uint8_t* from, size_t count, size_t done, int err)
{
    while (done < count) {
        if (!err) err = dos_injected_fault(DosOperation::write, f.path.c_str());
        if (!err) {
            ssize_t n = store->write(f.fd, from + done, count - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            err = n == 0 ? ENOSPC : errno;
        }
        // A full disk is a short write, not a critical error.
        if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
            last_error = err;
            break;
        }
        CriticalAction action = dos_critical_error(err, DosOperation::write, f.path.c_str());
        if (action != CriticalAction::retry) last_error = err;
        err = 0;
        if (action == CriticalAction::retry) continue;
        if (action == CriticalAction::ignore) break;   // what reached the file, no more
        return -1;
    }
    return long(done);
}

}  // namespace

int dos_open_read(const char* path)
{
    int handle = open_with(path, O_RDONLY, DosOperation::open_read, true);
    if (handle >= 0 && growth_goes_on()) {
        OpenFile& f = files[handle - first_handle];
        struct stat st;
        f.growing = store->stat(growth.path.c_str(), &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode;
    }
    return handle;
}

int dos_create_exclusive(const char* path)
{
    return open_with(path, O_RDWR | O_CREAT | O_EXCL, DosOperation::create, false);
}

int dos_create_truncate(const char* path)
{
    return open_with(path, O_RDWR | O_CREAT | O_TRUNC, DosOperation::create, false);
}

int dos_open_append(const char* path)
{
    return open_with(path, O_RDWR | O_CREAT | O_APPEND, DosOperation::open_append, false);
}

long dos_read(int handle, void* buffer, size_t count)
{
    dos_service_entry();
    OpenFile* f = lookup(handle);
    if (!f) return -1;
    if (!f->buffer) return host_read(*f, buffer, count);
    long done = buffered_read(*f, buffer, count);
    // What a growing file held is handed out at once; only a read that found nothing new
    // waits for more.
    if (done == 0 && count > 0 && growing(*f)) return read_when_grown(*f, buffer, count);
    return done;
}

long dos_write(int handle, const void* data, size_t count)
{
    dos_service_entry();
    OpenFile* f = lookup(handle);
    if (!f) return -1;
    return write_on(*f, static_cast<const uint8_t*>(data), count, 0, 0);
}

long dos_write_pieces(int handle, std::span<const DosPiece> pieces)
{
    dos_service_entry();
    OpenFile* f = lookup(handle);
    if (!f) return -1;
    // A fault injected for this file meets the first piece's write; a query that finds
    // none changes nothing, so asking once here stands for asking before every piece.
    int err = dos_injected_fault(DosOperation::write, f->path.c_str());
    size_t stopped_in = 0;     // the piece the host write ended in, and the bytes of it written
    size_t stopped_at = 0;
    if (!err) {
        struct iovec parts[max_pieces];
        size_t n_parts = 0, total = 0;
        for (const DosPiece& p : pieces) {
            if (n_parts == max_pieces) break;
            parts[n_parts++] = iovec{const_cast<void*>(p.data), p.count};
            total += p.count;
        }
        ssize_t n;
        do n = store->writev(f->fd, parts, int(n_parts)); while (n < 0 && errno == EINTR);
        if (n < 0) err = errno;
        else if (n == 0 && total > 0) err = ENOSPC;
        else if (size_t(n) == total && n_parts == pieces.size()) return long(total);
        else {
            size_t left = size_t(n);
            while (stopped_in < pieces.size() && left >= pieces[stopped_in].count) left -= pieces[stopped_in++].count;
            stopped_at = left;
        }
    }
    // The host write stopped short (or did not start): from where it stopped, each piece
    // gets what a write of its own would have met, dialogue and full disk alike.
    long reached = 0;
    for (size_t i = 0; i < stopped_in; ++i) reached += long(pieces[i].count);
    for (size_t i = stopped_in; i < pieces.size(); ++i) {
        long n;
        if (i == stopped_in) {
            n = write_on(*f, static_cast<const uint8_t*>(pieces[i].data), pieces[i].count, stopped_at, err);
        } else {
            dos_service_entry();
            if (!(f = lookup(handle))) break;
            n = write_on(*f, static_cast<const uint8_t*>(pieces[i].data), pieces[i].count, 0, 0);
        }
        if (n > 0) reached += n;
    }
    return reached;
}

int dos_seek_start(int handle)
{
    dos_service_entry();
    OpenFile* f = lookup(handle);
    if (!f) return 0;
    for (;;) {
        int err = dos_injected_fault(DosOperation::seek, f->path.c_str());
        if (!err) {
            if (store->lseek(f->fd, 0, SEEK_SET) == 0) break;
            err = errno;
        }
        // An ignored seek has not moved the file: reporting success would hand out the
        // wrong bytes next.
        if (dos_critical_error(err, DosOperation::seek, f->path.c_str()) != CriticalAction::retry) {
            last_error = err;
            return 0;
        }
    }
    f->buffered = f->consumed = 0;
    f->fresh = true;
    return 1;
}

int dos_close(int handle)
{
    dos_service_entry();
    OpenFile* f = lookup(handle);
    if (!f) return 0;
    int result = 1;
    for (;;) {
        int err = dos_injected_fault(DosOperation::close, f->path.c_str());
        if (!err) break;
        CriticalAction action = dos_critical_error(err, DosOperation::close, f->path.c_str());
        if (action == CriticalAction::retry) continue;
        if (action == CriticalAction::fail) result = 0;
        last_error = err;
        break;
    }
    // The descriptor is gone after close(2) whatever it says (POSIX leaves no retry), so a
    // failure there can only be reported, and only an ignore hides it.
    if (store->close(f->fd) != 0 && errno != EINTR) {
        int err = errno;
        last_error = err;
        if (dos_critical_error(err, DosOperation::close, f->path.c_str()) != CriticalAction::ignore) result = 0;
    }
    f->fd = -1;
    f->path.clear();
    f->buffered = f->consumed = 0;
    f->growing = false;
    f->temporary.clear();
    return result;
}

int dos_last_error()
{
    return last_error;
}

int dos_read_error(int handle)
{
    OpenFile* f = lookup(handle);
    return f ? f->read_error : 0;
}

int dos_exists(const char* path)
{
    dos_service_entry();
    struct stat st;
    return path && store->stat(path, &st) == 0;
}

int dos_create_beside(const char* path)
{
    if (!path) return -1;
    // Only a regular file can be replaced by a rename. A device or a pipe is written
    // itself, as a truncating create would; a directory is never a file.
    struct stat st;
    dos_service_entry();
    if (store->stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            last_error = EISDIR;
            return -1;
        }
        return dos_create_truncate(path);
    }
    // The process in the name keeps runs beside this one (an archive on all cores) apart;
    // a name left by a run that was killed is passed over.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        char suffix[48];
        if (attempt == 1) snprintf(suffix, sizeof suffix, ".%ld.part", long(getpid()));
        else snprintf(suffix, sizeof suffix, ".%ld-%d.part", long(getpid()), attempt);
        std::string temporary = std::string(path) + suffix;
        int handle = open_with(path, O_RDWR | O_CREAT | O_EXCL, DosOperation::create, false, temporary.c_str());
        if (handle >= 0) {
            files[handle - first_handle].temporary = std::move(temporary);
            return handle;
        }
        if (last_error != EEXIST) return -1;
    }
    return -1;
}

int dos_commit(int handle, int replace)
{
    OpenFile* f = lookup(handle);
    if (!f) {
        last_error = EBADF;
        return 0;
    }
    if (f->temporary.empty()) return dos_close(handle);  // a device, written itself
    std::string temporary = std::move(f->temporary);
    std::string path = f->path;
    int closed = dos_close(handle);
    if (closed && store->rename(temporary.c_str(), path.c_str(), replace) == 0) return 1;
    if (closed) last_error = errno;
    store->unlink(temporary.c_str());
    return 0;
}

void dos_discard(int handle)
{
    OpenFile* f = lookup(handle);
    if (!f) return;
    std::string temporary = std::move(f->temporary);
    dos_close(handle);
    if (!temporary.empty()) store->unlink(temporary.c_str());
}

int dos_set_growing_file(const char* path, GrowthSource source)
{
    end_growth();
    if (!path || !source.wait || !source.growing) {
        if (source.release) source.release(source.user);
        return 0;
    }
    growth.source = source;
    growth.path = path;
    return 1;
}

int dos_file_growing(int handle)
{
    OpenFile* f = lookup(handle);
    return f && growing(*f);
}

int dos_same_file(int handle, const char* path)
{
    OpenFile* f = lookup(handle);
    struct stat a, b;
    if (!f || !path || store->fstat(f->fd, &a) != 0 || store->stat(path, &b) != 0) return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int dos_same_open_file(int handle, int other)
{
    OpenFile* a = lookup(handle);
    OpenFile* b = lookup(other);
    return a && b && a->device == b->device && a->inode == b->inode;
}

void dos_stdout_write(const void* data, size_t count)
{
    dos_service_entry();
    const uint8_t* from = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool routed = false;
    while (done < count) {
        int err = dos_injected_fault(DosOperation::stdout_write, nullptr);
        if (!err) {
            if (stdout_sink) {
                stdout_sink->append(reinterpret_cast<const char*>(from + done), count - done);
                return;
            }
            if (stdout_route && !routed) {
                routed = true;
                if (stdout_route(from, count)) {
                    dos_console_write(from, count);
                    return;
                }
            }
            ssize_t n = write(STDOUT_FILENO, from + done, count - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                wait_until_writable();
                continue;
            }
            err = n == 0 ? ENOSPC : errno;
        }
        // Retry writes the rest again; ignore and fail both drop it (there is no caller
        // to tell), and only what really went out counts.
        if (dos_critical_error(err, DosOperation::stdout_write, nullptr) != CriticalAction::retry) return;
    }
}

void dos_stdout_text(const char* text)
{
    dos_stdout_write(text, strlen(text));
}

void dos_printf(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        dos_stdout_write(small, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    dos_stdout_write(big.data(), size_t(n));
}

void dos_capture_stdout(std::string* sink)
{
    stdout_sink = sink;
}

namespace {

void write_stderr(const char* from, size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDERR_FILENO, from, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere else to say it
        from += n;
        count -= size_t(n);
    }
}

}  // namespace

void dos_stderr_text(const char* text)
{
    if (stderr_sink) {
        stderr_sink->append(text);
        return;
    }
    // The mirror's terminal would take the text into the screen it draws.
    if (stderr_holding) {
        stderr_held += text;
        return;
    }
    dos_release_stderr();
    write_stderr(text, strlen(text));
}

void dos_hold_stderr(int hold)
{
    stderr_holding = hold != 0;
    if (!stderr_holding) dos_release_stderr();
}

void dos_release_stderr()
{
    if (stderr_held.empty()) return;
    std::string text = std::move(stderr_held);
    stderr_held.clear();
    write_stderr(text.data(), text.size());
}

void dos_capture_stderr(std::string* sink)
{
    stderr_sink = sink;
}

void dos_route_stdout(StdoutRoute route)
{
    stdout_route = route;
}

int dos_open_handle_count()
{
    int n = 0;
    for (const OpenFile& f : files)
        if (f.fd >= 0) ++n;
    return n;
}

void reset_dos_files()
{
    for (OpenFile& f : files) {
        if (f.fd >= 0) store->close(f.fd);
        // A file that was never made whole is not left behind.
        if (f.fd >= 0 && !f.temporary.empty()) store->unlink(f.temporary.c_str());
        f.fd = -1;
        f.path.clear();
        f.buffered = f.consumed = 0;
        f.growing = false;
        f.read_error = 0;
        f.temporary.clear();
    }
    end_growth();
    store = &host_file_store;
    stdout_sink = nullptr;
    stdout_route = nullptr;
    stderr_sink = nullptr;
    stderr_held.clear();
    stderr_holding = false;
    last_error = 0;
}

void dos_use_file_store(const DosFileStore* chosen)
{
    reset_dos_files();
    store = chosen ? chosen : &host_file_store;
}
