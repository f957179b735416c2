// Files by name and identity (dos_files.h): whether a name exists, whether a handle is a
// given file, and a file made whole or not at all: written without a name (or, where the
// store cannot make such a file, beside its final name under a temporary one) and given
// the final name when it is complete, so that a failed write never leaves a half-written
// file in its place.
#include <cerrno>
#include <cstdio>
#include <pthread.h>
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

namespace {

long cached_process_id = 0;  // 0 until asked, and again in a forked child

// The process's id, asked of the host once: every file made whole names a temporary
// beside it, though a file without a name never uses it.
long process_id()
{
    static const bool forget_in_child = pthread_atfork(nullptr, nullptr, [] { cached_process_id = 0; }) == 0;
    if (cached_process_id == 0 || !forget_in_child) cached_process_id = long(getpid());
    return cached_process_id;
}

// The name a file is written under beside `path` before it takes `path`'s. The process in
// the name keeps runs beside this one (an archive on all cores) apart; a later attempt
// passes over a name left by a run that was killed.
std::string temporary_name(const char* path, int attempt)
{
    char suffix[48];
    if (attempt == 1) snprintf(suffix, sizeof suffix, ".%ld.part", process_id());
    else snprintf(suffix, sizeof suffix, ".%ld-%d.part", process_id(), attempt);
    return std::string(path) + suffix;
}

// dos_commit of a file without a name. It is named while it is open (naming needs its
// descriptor), so a close that then fails takes the name away again: with `replace` 0 the
// name was free until this link made it, and with `replace` 1 the file is named beside
// `path` first and renamed onto it after the close, as a file written under that name is.
int commit_unnamed(int handle, int replace)
{
    OpenFile* f = dos_lookup(handle);
    const std::string path = f->path;
    std::string linked_as;
    int linked = -1;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = replace ? temporary_name(path.c_str(), attempt) : path;
        linked = dos_store().link_unnamed(f->fd, name.c_str());
        if (linked == 0) linked_as = std::move(name);
        if (linked == 0 || !replace || errno != EEXIST) break;
    }
    const int link_error = linked == 0 ? 0 : errno;
    const int closed = dos_close(handle);
    if (closed && linked == 0) {
        if (!replace || dos_store().rename(linked_as.c_str(), path.c_str(), 1) == 0) return 1;
        dos_set_last_error(errno);
    } else if (closed) {
        dos_set_last_error(link_error);
    }
    if (linked == 0) dos_store().unlink(linked_as.c_str());
    return 0;
}

}  // namespace

int dos_create_beside(const char* path, bool found_absent)
{
    if (!path) return -1;
    // Only a regular file can be replaced by a rename. A device or a pipe is written
    // itself, as a truncating create would; a directory is never a file.
    struct stat st;
    dos_service_entry();
    if (!found_absent && dos_store().stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            dos_set_last_error(EISDIR);
            return -1;
        }
        return dos_create_truncate(path);
    }
    // A file without a name where the store makes one; else a temporary name.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string temporary = temporary_name(path, attempt);
        int handle = dos_open_created(path, temporary.c_str(), attempt == 1);
        if (handle >= 0) {
            OpenFile* f = dos_lookup(handle);
            if (!f->unnamed) f->temporary = std::move(temporary);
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
    if (f->unnamed) return commit_unnamed(handle, replace);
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
    return a && b && (a == b || (!a->unnamed && !b->unnamed && a->device == b->device && a->inode == b->inode));
}

int dos_open_handle_count()
{
    int n = 0;
    for (int i = 0; i < max_handles; ++i)
        if (dos_handle_slot(i).fd >= 0) ++n;
    return n;
}
