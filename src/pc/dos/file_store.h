// Where the DOS file services keep their files: the host's file system, or another store
// with the same calls (a test's files held in memory). Each call means what its POSIX
// namesake means and fails as it does, with -1 and errno; a descriptor belongs to the
// store that opened it.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

struct DosFileStore {
    // Flags: O_RDONLY or O_RDWR, with O_CREAT, O_EXCL, O_TRUNC and O_APPEND.
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* into, size_t count);
    ssize_t (*write)(int fd, const void* from, size_t count);
    ssize_t (*writev)(int fd, const struct iovec* pieces, int count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    // Only st_mode, st_dev, st_ino and st_size need be filled in.
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    // Gives `from` the name `to`. With `replace` 0 it fails with EEXIST when `to` exists,
    // and never replaces it.
    int (*rename)(const char* from, const char* to, int replace);
    int (*unlink)(const char* path);
    // Optional (nullptr in a store without them). A new file open for writing and reading
    // that has no name yet, in the folder `path` would be made in; -1 and errno where the
    // store cannot make one there.
    int (*open_unnamed)(const char* path);
    // Gives the file of open_unnamed open as `fd` the name `to`, whole at once; fails with
    // EEXIST when `to` exists, and never replaces it.
    int (*link_unnamed)(int fd, const char* to);
};

// The host's own file system; files are created with mode 0666 less the umask.
extern const DosFileStore host_file_store;
// The same, as it goes on where no descriptor can be given a name (no /proc, or a link
// refused): an unnamed file's bytes are copied into a file beside the name and renamed
// onto it. The host store falls back to it by itself; tests take it directly.
extern const DosFileStore host_file_store_copying;
