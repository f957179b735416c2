// DOS file services on the descriptors of a file store (file_store.h: the host's file
// system unless a test chose another). Reads of read-only handles are served from a large
// buffer, so that a scanner's 512-byte reads cost a memcpy, not a system call.
// A file a recorder is still writing is read as far as it goes; at its end the read waits
// through the host's growth source (host/recording.cpp), and only a read that found
// nothing new does, so reading a growing file costs nothing per byte.
#include "pc/dos/dos_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_growth.h"
#include "pc/dos/dos_handles.h"
#include "pc/dos/dos_stdout.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/file_store.h"

namespace {

constexpr size_t read_buffer_bytes = 256 * 1024;
// The first read after an open or a seek asks for no more than this: a capture of 100 KB,
// the usual pass, then lives in the buffer's first 64 KB, and the host backs 16 pages of
// it instead of 26 (most runs read one such capture and end).
constexpr size_t first_read_bytes = 64 * 1024;
constexpr size_t max_pieces = 8;        // pieces of dos_write_pieces that go out as one

OpenFile files[max_handles];
const DosFileStore* store = &host_file_store;
int last_error = 0;                    // dos_last_error

}  // namespace

OpenFile* dos_lookup(int handle)
{
    if (handle < first_handle || handle >= first_handle + max_handles) return nullptr;
    OpenFile* f = &files[handle - first_handle];
    return f->fd >= 0 ? f : nullptr;
}

namespace {

// Opens `host_path` (the file's own name unless it is written under a temporary one);
// `path` is the name the fault injection, the critical-error dialogue and later calls know.
int open_with(const char* path, int flags, DosOperation operation, bool buffered, const char* host_path = nullptr,
              bool unnamed = false)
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
        bool made_unnamed = false;
        if (!err) {
            // An unnamed file that cannot be made is made under `host_path`, so that what
            // fails is what failed before there were unnamed files.
            if (unnamed && store->open_unnamed) fd = store->open_unnamed(path);
            made_unnamed = fd >= 0;
            if (fd < 0) fd = store->open(host_path, flags);
            if (fd < 0) err = errno;
        }
        if (fd >= 0) {
            struct stat st = {};
            st.st_mode = S_IFREG;
            // DOS opens no directory as a file. A file just made without a name is a
            // regular file that no other handle can be open on: it is not asked about.
            if ((!made_unnamed && store->fstat(fd, &st) != 0) || S_ISDIR(st.st_mode)) {
                store->close(fd);
                last_error = EISDIR;
                return -1;
            }
            OpenFile& f = files[slot];
            f.fd = fd;
            f.path = path;
            f.buffered = f.consumed = 0;
            f.fresh = true;
            f.regular = S_ISREG(st.st_mode);
            f.at_start = f.regular;
            f.ended = false;
            f.device = st.st_dev;
            f.inode = st.st_ino;
            f.read_error = 0;
            f.temporary.clear();
            f.unnamed = made_unnamed;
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
            if (n >= 0) {
                f.at_start = false;
                // A regular file that is not growing has nothing more to give until a
                // seek: its end is not asked for again.
                f.ended = f.regular && !f.growing && size_t(n) < count;
                return long(n);
            }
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
    while (f.buffered < wanted && !f.ended) {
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

bool growing(const OpenFile& f)
{
    return f.growing && growth_goes_on();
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

// The write loop of one piece of `count` bytes, of which `done` already reached the file
// and, when `err` is not 0, whose next host write has already failed with it. The bytes
// written (fewer on a full disk or after an ignored error), or -1 after a failed one.
long write_on(OpenFile& f, const uint8_t* from, size_t count, size_t done, int err)
{
    while (done < count) {
        if (!err) err = dos_injected_fault(DosOperation::write, f.path.c_str());
        if (!err) {
            f.at_start = false;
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
        f.growing = store->stat(growing_path(), &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode;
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
    OpenFile* f = dos_lookup(handle);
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
    OpenFile* f = dos_lookup(handle);
    if (!f) return -1;
    return write_on(*f, static_cast<const uint8_t*>(data), count, 0, 0);
}

long dos_write_pieces(int handle, std::span<const DosPiece> pieces, bool stop_at_short)
{
    dos_service_entry();
    OpenFile* f = dos_lookup(handle);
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
        f->at_start = false;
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
            if (!(f = dos_lookup(handle))) break;
            n = write_on(*f, static_cast<const uint8_t*>(pieces[i].data), pieces[i].count, 0, 0);
        }
        if (n > 0) reached += n;
        if (stop_at_short && n < long(pieces[i].count)) break;
    }
    return reached;
}

int dos_seek_start(int handle)
{
    dos_service_entry();
    OpenFile* f = dos_lookup(handle);
    if (!f) return 0;
    for (;;) {
        int err = dos_injected_fault(DosOperation::seek, f->path.c_str());
        if (!err) {
            // A regular file not read or written since its open or seek is at its start.
            if (f->at_start || store->lseek(f->fd, 0, SEEK_SET) == 0) break;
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
    f->at_start = f->regular;
    f->ended = false;
    return 1;
}

int dos_close(int handle)
{
    dos_service_entry();
    OpenFile* f = dos_lookup(handle);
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
    f->unnamed = false;
    return result;
}

int dos_last_error()
{
    return last_error;
}

int dos_read_error(int handle)
{
    OpenFile* f = dos_lookup(handle);
    return f ? f->read_error : 0;
}

int dos_file_growing(int handle)
{
    OpenFile* f = dos_lookup(handle);
    return f && growing(*f);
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
        f.unnamed = false;
    }
    end_growth();
    reset_dos_standard_handles();
    store = &host_file_store;
    last_error = 0;
}

void dos_use_file_store(const DosFileStore* chosen)
{
    reset_dos_files();
    store = chosen ? chosen : &host_file_store;
}

const DosFileStore& dos_store()
{
    return *store;
}

void dos_set_last_error(int err)
{
    last_error = err;
}

int dos_open_created(const char* path, const char* host_path, bool unnamed)
{
    return open_with(path, O_RDWR | O_CREAT | O_EXCL, DosOperation::create, false, host_path, unnamed);
}

OpenFile& dos_handle_slot(int i)
{
    return files[i];
}
