// The host's file system as the DOS file services' store.
#include "pc/dos/file_store.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

}  // namespace

const DosFileStore host_file_store = {host_open, close, read, write, writev, lseek, host_fstat, host_stat,
                                      host_rename, unlink};
