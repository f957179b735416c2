// The host's file system as the DOS file services' store.
#include "pc/dos/file_store.h"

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

}  // namespace

const DosFileStore host_file_store = {host_open, close, read, write, writev, lseek, host_fstat, host_stat};
