// The bounded read of a spectrum file: fstatat before the open, fstat after it, and a
// read of at most one byte more than the largest file, which tells a file that grew
// while it was read from one that is exactly the largest.
#include "format/spectrum_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// ok when `st` names a regular file small enough to read, else why not.
SpectrumReadStatus may_read(const struct stat& st, SpectrumRead* read)
{
    read->mode = unsigned(st.st_mode);
    read->size = uint64_t(st.st_size);
    if (!S_ISREG(st.st_mode)) return spectrum_read_not_regular;
    if (uint64_t(st.st_size) > spectrum_file_max_bytes) return spectrum_read_too_large;
    return spectrum_read_ok;
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) close(fd);
    }
};

SpectrumReadStatus read_bounded(int dir_fd, const char* path, int flags, SpectrumRead* read)
{
    const bool follow = (flags & spectrum_read_no_follow) == 0;
    struct stat st;
    if (fstatat(dir_fd, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        read->error_number = errno;
        return spectrum_read_cannot_open;
    }
    if (SpectrumReadStatus status = may_read(st, read); status != spectrum_read_ok) return status;
    Descriptor in{openat(dir_fd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW))};
    if (in.fd < 0) {
        read->error_number = errno;
        // A link put in the name's place meanwhile: O_NOFOLLOW refuses it with ELOOP.
        return !follow && errno == ELOOP ? spectrum_read_not_regular : spectrum_read_cannot_open;
    }
    if (fstat(in.fd, &st) != 0) {
        read->error_number = errno;
        return spectrum_read_cannot_read;
    }
    if (SpectrumReadStatus status = may_read(st, read); status != spectrum_read_ok) return status;
    read->image.resize(spectrum_file_max_bytes + 1);
    size_t got = 0;
    while (got < read->image.size()) {
        ssize_t n = ::read(in.fd, read->image.data() + got, read->image.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read->error_number = errno;
            read->image.clear();
            return spectrum_read_cannot_read;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    read->image.resize(got);
    read->size = got;
    if (got > spectrum_file_max_bytes) {
        read->grew = true;
        return spectrum_read_too_large;
    }
    return spectrum_read_ok;
}

SpectrumReadStatus checked(const SpectrumRead& read)
{
    switch (check_spectrum_file(read.image)) {
    case spectrum_file_valid: return spectrum_read_ok;
    case spectrum_file_too_short: return spectrum_read_too_short;
    case spectrum_file_wrong_length: return spectrum_read_wrong_length;
    case spectrum_file_no_statistics: return spectrum_read_no_statistics;
    case spectrum_file_odd_header: return spectrum_read_odd_header;
    }
    return spectrum_read_odd_header;
}

}  // namespace

SpectrumReadStatus read_spectrum_file(int dir_fd, const char* path, int flags, SpectrumRead* read)
{
    *read = SpectrumRead{};
    read->status = read_bounded(dir_fd, path, flags, read);
    if (read->status != spectrum_read_ok) return read->status;
    if (read->image.size() >= size_t(header_block_size)) {
        read->first_block = read->image[header_first_block_at];
        read->end_block = read->image[header_end_block_at];
        read->block_count = spectrum_block_count(read->first_block, read->end_block);
    }
    read->status = checked(*read);
    if (read->status == spectrum_read_ok)
        read->has_figures = compute_spectrum_figures(read->map(), read->samples(), read->block_count, &read->figures);
    return read->status;
}
