// Files by name and identity (dos_files.h): whether a name exists, whether a handle is a
// given file, and a file made whole or not at all: written beside its final name under a
// temporary one and given the final name when it is complete, so that a failed write
// never leaves a half-written file in its place.
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/dos/dos_files.h"
#include "pc/dos/dos_handles.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/file_store.h"

int dos_exists(const char* path)
{
    dos_service_entry();
    struct stat st;
    return path && dos_store().stat(path, &st) == 0;
}

int dos_create_beside(const char* path)
{
    if (!path) return -1;
    // Only a regular file can be replaced by a rename. A device or a pipe is written
    // itself, as a truncating create would; a directory is never a file.
    struct stat st;
    dos_service_entry();
    if (dos_store().stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            dos_set_last_error(EISDIR);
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
        int handle = dos_open_created(path, temporary.c_str());
        if (handle >= 0) {
            dos_lookup(handle)->temporary = std::move(temporary);
            return handle;
        }
        if (dos_last_error() != EEXIST) return -1;
    }
    return -1;
}

int dos_commit(int handle, int replace)
{
    OpenFile* f = dos_lookup(handle);
    if (!f) {
        dos_set_last_error(EBADF);
        return 0;
    }
    if (f->temporary.empty()) return dos_close(handle);  // a device, written itself
    std::string temporary = std::move(f->temporary);
    std::string path = f->path;
    int closed = dos_close(handle);
    if (closed && dos_store().rename(temporary.c_str(), path.c_str(), replace) == 0) return 1;
    if (closed) dos_set_last_error(errno);
    dos_store().unlink(temporary.c_str());
    return 0;
}

void dos_discard(int handle)
{
    OpenFile* f = dos_lookup(handle);
    if (!f) return;
    std::string temporary = std::move(f->temporary);
    dos_close(handle);
    if (!temporary.empty()) dos_store().unlink(temporary.c_str());
}

int dos_same_file(int handle, const char* path)
{
    OpenFile* f = dos_lookup(handle);
    struct stat a, b;
    if (!f || !path || dos_store().fstat(f->fd, &a) != 0 || dos_store().stat(path, &b) != 0) return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int dos_same_open_file(int handle, int other)
{
    OpenFile* a = dos_lookup(handle);
    OpenFile* b = dos_lookup(other);
    return a && b && a->device == b->device && a->inode == b->inode;
}

int dos_open_handle_count()
{
    int n = 0;
    for (int i = 0; i < max_handles; ++i)
        if (dos_handle_slot(i).fd >= 0) ++n;
    return n;
}
