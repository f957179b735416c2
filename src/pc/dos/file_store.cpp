// The host's file system as the DOS file services' store.
#include "pc/dos/file_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int host_open(const char* path, int flags)
{
    return open(path, flags | O_CLOEXEC, 0666);
}

int host_stat(const char* path, struct stat* st)
{
    return stat(path, st);
}

int host_fstat(int fd, struct stat* st)
{
    return fstat(fd, st);
}

// A rename that keeps an existing `to` fails with EEXIST. Where the file system has no
// such rename, a hard link does the same (it fails on an existing name); where it has no
// hard links either, the last resort checks first, which only a file made in between
// could slip past.
int host_rename(const char* from, const char* to, int replace)
{
    if (replace) return rename(from, to);
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
    if (link(from, to) == 0) {
        unlink(from);  // the file is in place under `to` whatever this says
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

// Whether this process may name a file by its descriptor (linkat with AT_EMPTY_PATH
// needs CAP_DAC_READ_SEARCH), and whether it can through /proc at all: found at the first
// refusal, and the same for the rest of the process.
bool empty_path_refused = false;
bool unnamed_refused = false;

// An unnamed file in the folder of `path` (O_TMPFILE): its create makes no directory
// entry, and its link below makes the one entry a file made whole needs, where a
// temporary name costs an entry made, looked up, moved and removed.
int host_open_unnamed(const char* path)
{
    if (unnamed_refused) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const char* slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, slash == path ? 1 : size_t(slash - path)) : ".";
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// The bytes of `fd` into a new file beside `to`, then given the name `to` as host_rename
// gives it: for a process that can link no descriptor.
int link_by_copy(int fd, const char* to)
{
    std::string temporary = std::string(to) + "." + std::to_string(long(getpid())) + ".part";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return -1;
    char buffer[16384];
    bool ok = true;
    for (off_t at = 0; ok;) {
        ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = write(out, buffer + done, size_t(got - done));
            if (put <= 0) ok = false;
            else done += put;
        }
        at += got;
    }
    int err = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && host_rename(temporary.c_str(), to, 0) == 0) return 0;
    if (ok) err = errno;
    unlink(temporary.c_str());
    errno = err;
    return -1;
}

int host_link_unnamed(int fd, const char* to)
{
    if (!empty_path_refused) {
        if (linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL) return -1;
        empty_path_refused = true;
    }
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    switch (errno) {
    case EEXIST: case EACCES: case EROFS: case ENOSPC: case EDQUOT: case EIO: case ENAMETOOLONG: case ENOTDIR:
        return -1;  // what a named file would meet as well
    }
    // No way to name a descriptor here (no /proc, or one that links across file systems):
    // this file is copied, and later ones get a temporary name from the start.
    unnamed_refused = true;
    return link_by_copy(fd, to);
}

}  // namespace

const DosFileStore host_file_store = {host_open,   close,      read,           write,
                                      writev,      lseek,      host_fstat,     host_stat,
                                      host_rename, unlink,     host_open_unnamed, host_link_unnamed};
const DosFileStore host_file_store_copying = {host_open,   close,      read,           write,
                                              writev,      lseek,      host_fstat,     host_stat,
                                              host_rename, unlink,     host_open_unnamed, link_by_copy};
