// The in-memory file store: a map from names to files, and a table of descriptors each
// with its file, its position and its access. Errors are the ones Linux gives for the
// same call in a directory that holds only these files.
#include "memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <utility>
#include <utility>

namespace {

// Keeps files as byte strings in a map and answers the usual file calls on them. A call that takes
// a path resolves it to a key of the map; an open then stores a pointer to the map's element in a
// descriptor, and reads, writes and seeks go through that pointer without looking at the name
// again. Open and close keep each file's count of read-only descriptors, which the writing calls
// consult to note a write under a reader. Failures return -1 with errno set. The state is shared
// by the whole process and has no locking.
struct MemoryFile {
    std::string bytes;
    ino_t inode;
    int readers;  // descriptors open for reading only
};

// The file pointer is not owned: it points into a map node, which keeps its address while other
// files come and go. The position may lie past the end of the file after a seek.
struct Descriptor {
    bool open = false;
    MemoryFile* file = nullptr;  // nullptr: the directory itself
    std::string name;
    size_t position = 0;
    bool readable = false;
    bool writable = false;
    bool append = false;
};

constexpr int first_descriptor = 1000;   // far from the host's, so a mix-up fails at once
constexpr dev_t memory_device = 0x4D454D;
constexpr ino_t directory_inode = 1;

using FileMap = std::map<std::string, MemoryFile, std::less<>>;
// The transparent std::less<> lets find and count take a string_view without building a
// std::string.
FileMap files;
// Files renamed over or removed while a descriptor may still hold them: kept, nameless,
// until the clear, as the host keeps an open file that lost its name.
std::vector<FileMap::node_type> nameless;
// Index 0 is descriptor 1000. Closed slots stay and are reused, so an open descriptor keeps its
// number until the clear.
std::vector<Descriptor> descriptors;
// The storage of cleared files, for the next ones: a harness that clears after every run
// would otherwise allocate (and fault in) a spectrum file's half megabyte each time.
std::vector<std::string> spare_storage;
constexpr size_t spare_storage_kept = 16;
// Starts at 2, past the directory's 1, and is not reset by the clear, so a later file does not
// take the inode of an earlier one.
ino_t next_inode = directory_inode + 1;
ReadersWrittenUnder written_under = {0, ""};

// What a path names: the directory ("."), a plain name, or nothing here. A trailing
// slash after a name asks for a directory.
struct Resolved {
    // For elsewhere, text is filled only when the first part of the path is an existing file; open
    // and stat then answer ENOTDIR instead of ENOENT.
    enum Kind { directory, name, elsewhere } kind;
    std::string text;
    bool trailing_slash;
};

// Splits the path at slashes and drops empty parts and ".", so ".//./a" leaves the single part "a"
// and names that file, while "./" leaves no part and names the directory.
Resolved resolve(std::string_view path)
{
    std::vector<std::string_view> parts;
    bool trailing_slash = !path.empty() && path.back() == '/';
    if (!path.empty() && path.front() == '/') return {Resolved::elsewhere, "", trailing_slash};
    size_t start = 0;
    // The bound includes path.size(), where the last part is empty: "a/" gives "a", then an empty
    // part that is dropped, and start becomes 3, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    // Must come before the test for no parts, or an empty path would be taken for the directory.
    if (path.empty()) return {Resolved::elsewhere, "", false};
    if (parts.empty()) return {Resolved::directory, ".", trailing_slash};
    if (parts.size() == 1 && parts[0] != "..") return {Resolved::name, std::string(parts[0]), trailing_slash};
    // A file named first can hold no path below it; anything else is not in this directory.
    if (parts[0] != ".." && files.count(parts[0])) return {Resolved::elsewhere, std::string(parts[0]), trailing_slash};
    return {Resolved::elsewhere, "", trailing_slash};
}

// Reuses a spare string when there is one: clear() empties it but leaves its allocation for the
// new file's bytes.
MemoryFile new_file()
{
    MemoryFile file{"", next_inode++, 0};
    if (!spare_storage.empty()) {
        file.bytes = std::move(spare_storage.back());
        spare_storage.pop_back();
        file.bytes.clear();
    }
    return file;
}

int fail(int error)
{
    errno = error;
    return -1;
}

// Returns nullptr for a number out of range or closed. The pointer is good for the current call
// only, since a new descriptor may move the vector's elements.
Descriptor* lookup(int fd)
{
    size_t index = size_t(fd - first_descriptor);
    if (fd < first_descriptor || index >= descriptors.size() || !descriptors[index].open) return nullptr;
    return &descriptors[index];
}

// Called before the bytes change. The name is the one the writer opened the file under, and only
// the first is kept.
void note_write(const MemoryFile& file, const std::string& name)
{
    if (file.readers == 0) return;
    if (written_under.count++ == 0) written_under.first_name = name;
}

// Takes the lowest free slot, as the host gives the lowest free number. The slot is marked open
// here, so callers pass false.
int new_descriptor(const Descriptor& d)
{
    size_t slot = 0;
    while (slot < descriptors.size() && descriptors[slot].open) ++slot;
    if (slot == descriptors.size()) descriptors.emplace_back();
    descriptors[slot] = d;
    descriptors[slot].open = true;
    // A read-write descriptor does not count as a reader. memory_close tests the same condition,
    // and the two must stay alike or the count drifts.
    if (d.file && d.readable && !d.writable) ++d.file->readers;
    return first_descriptor + int(slot);
}

int memory_open(const char* path, int flags)
{
    if (!path) return fail(EFAULT);
    const int access = flags & O_ACCMODE;
    const bool writes = access != O_RDONLY;
    Resolved r = resolve(path);
    if (r.kind == Resolved::elsewhere) return fail(r.text.empty() ? ENOENT : ENOTDIR);
    if (r.kind == Resolved::directory) {
        // An exclusive create is answered before the directory test, so "." gives EEXIST with
        // O_CREAT | O_EXCL but EISDIR with O_CREAT alone.
        if ((flags & O_CREAT) && (flags & O_EXCL)) return fail(EEXIST);
        if (writes || (flags & O_CREAT)) return fail(EISDIR);
        return new_descriptor(Descriptor{false, nullptr, ".", 0, true, false, false});
    }
    auto found = files.find(r.text);
    // No file opens under a name with a trailing slash. For a missing "c/" the error is EISDIR
    // with O_CREAT and ENOENT without it.
    if (r.trailing_slash) return fail(found != files.end() ? ENOTDIR : (flags & O_CREAT) ? EISDIR : ENOENT);
    if (found == files.end()) {
        if (!(flags & O_CREAT)) return fail(ENOENT);
        found = files.emplace(r.text, new_file()).first;
    } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
        return fail(EEXIST);
    }
    MemoryFile& file = found->second;
    // Truncating a file that is already empty changes nothing and is not counted.
    if ((flags & O_TRUNC) && writes && !file.bytes.empty()) {
        note_write(file, r.text);
        file.bytes.clear();
    }
    return new_descriptor(Descriptor{false, &file, r.text, 0, access != O_WRONLY, writes, (flags & O_APPEND) != 0});
}

int memory_close(int fd)
{
    Descriptor* d = lookup(fd);
    if (!d) return fail(EBADF);
    // The reader count must drop before the slot is reset, which forgets the file and the access.
    if (d->file && d->readable && !d->writable) --d->file->readers;
    *d = Descriptor{};
    return 0;
}

ssize_t memory_read(int fd, void* into, size_t count)
{
    Descriptor* d = lookup(fd);
    if (!d || !d->readable) return fail(EBADF);
    if (!d->file) return fail(EISDIR);
    const std::string& bytes = d->file->bytes;
    // The comparison comes first because the sizes are unsigned: past the end the subtraction
    // would wrap. With 5 bytes, position 3 and count 16, take is 2; at the end it is 0.
    size_t take = d->position < bytes.size() ? std::min(count, bytes.size() - d->position) : 0;
    if (take) memcpy(into, bytes.data() + d->position, take);
    d->position += take;
    return ssize_t(take);
}

ssize_t memory_write(int fd, const void* from, size_t count)
{
    Descriptor* d = lookup(fd);
    if (!d || !d->writable) return fail(EBADF);
    // The file is not null here: a directory opens only for reading, so the writable test has
    // refused it.
    std::string& bytes = d->file->bytes;
    // Set anew at each write, so appends through two descriptors follow each other instead of
    // overwriting.
    if (d->append) d->position = bytes.size();
    if (count == 0) return 0;
    note_write(*d->file, d->name);
    if (d->position == bytes.size()) {
        bytes.append(static_cast<const char*>(from), count);
    } else {
        // A write past the end fills the gap with zeros: 2 bytes at position 5 of a 3-byte file
        // make it 7 bytes long, with bytes 3 and 4 zero.
        if (bytes.size() < d->position + count) bytes.resize(d->position + count, '\0');
        memcpy(bytes.data() + d->position, from, count);
    }
    d->position += count;
    return ssize_t(count);
}

// The pieces go in as one write, so an appended record lands whole as on the host.
ssize_t memory_writev(int fd, const struct iovec* pieces, int count)
{
    if (count < 0) return fail(EINVAL);
    std::string joined;
    for (int i = 0; i < count; ++i) joined.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    // The access checks are memory_write's, and the pieces together count as one write under a
    // reader.
    return memory_write(fd, joined.data(), joined.size());
}

off_t memory_lseek(int fd, off_t offset, int whence)
{
    Descriptor* d = lookup(fd);
    if (!d) return fail(EBADF);
    off_t base = 0;
    if (whence == SEEK_CUR) base = off_t(d->position);
    else if (whence == SEEK_END) base = d->file ? off_t(d->file->bytes.size()) : 0;
    else if (whence != SEEK_SET) return fail(EINVAL);
    // Refuses a result below zero: from base 3, offset -3 gives 0 and -4 fails. A position past
    // the end is allowed.
    if (offset < -base) return fail(EINVAL);
    d->position = size_t(base + offset);
    return off_t(d->position);
}

// A null file stands for the directory. Device and inode together tell whether two names are one
// file.
void describe(const MemoryFile* file, struct stat* st)
{
    *st = {};
    st->st_dev = memory_device;
    st->st_ino = file ? file->inode : directory_inode;
    st->st_mode = file ? (S_IFREG | 0644) : (S_IFDIR | 0755);
    st->st_size = file ? off_t(file->bytes.size()) : 0;
    st->st_nlink = 1;
}

int memory_fstat(int fd, struct stat* st)
{
    Descriptor* d = lookup(fd);
    if (!d) return fail(EBADF);
    describe(d->file, st);
    return 0;
}

int memory_stat(const char* path, struct stat* st)
{
    if (!path) return fail(EFAULT);
    Resolved r = resolve(path);
    if (r.kind == Resolved::elsewhere) return fail(r.text.empty() ? ENOENT : ENOTDIR);
    if (r.kind == Resolved::directory) {
        describe(nullptr, st);
        return 0;
    }
    auto found = files.find(r.text);
    if (found == files.end()) return fail(ENOENT);
    if (r.trailing_slash) return fail(ENOTDIR);
    describe(&found->second, st);
    return 0;
}

int memory_rename(const char* from, const char* to, int replace)
{
    if (!from || !to) return fail(EFAULT);
    Resolved a = resolve(from), b = resolve(to);
    if (a.kind == Resolved::elsewhere || b.kind == Resolved::elsewhere) return fail(ENOENT);
    if (a.kind == Resolved::directory || b.kind == Resolved::directory) return fail(EBUSY);
    auto source = files.find(a.text);
    if (source == files.end()) return fail(ENOENT);
    // Without this return the file would be its own target and be moved to the nameless ones.
    if (a.text == b.text) return 0;
    auto target = files.find(b.text);
    if (target != files.end()) {
        if (!replace) return fail(EEXIST);
        // The target has to leave the map first, since inserting a node under a key already
        // present would not take place.
        nameless.push_back(files.extract(target));
    }
    // Moving the node changes only its key: the element keeps its address and inode, so open
    // descriptors follow the file to its new name.
    auto node = files.extract(source);
    node.key() = b.text;
    files.insert(std::move(node));
    return 0;
}

int memory_unlink(const char* path)
{
    if (!path) return fail(EFAULT);
    Resolved r = resolve(path);
    if (r.kind == Resolved::directory) return fail(EISDIR);
    // A path that goes elsewhere is treated like a missing name and gives ENOENT.
    auto found = r.kind == Resolved::name ? files.find(r.text) : files.end();
    if (found == files.end()) return fail(ENOENT);
    nameless.push_back(files.extract(found));
    return 0;
}

}  // namespace

// The entries are matched by position, so their order must follow the members of DosFileStore.
const DosFileStore memory_file_store = {memory_open,   memory_close, memory_read,  memory_write,  memory_writev,
                                        memory_lseek,  memory_fstat, memory_stat,  memory_rename, memory_unlink,
                                        nullptr,       nullptr};

bool memory_file_put(std::string_view name, std::string_view bytes)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
    auto found = files.find(name);
    if (found == files.end()) found = files.emplace(std::string(name), new_file()).first;
    // Writes straight into the file, so a put is not counted as a write under a reader, and an
    // existing file keeps its inode.
    found->second.bytes.assign(bytes.data(), bytes.size());
    return true;
}

// The pointer is to the live bytes, so later writes show through it; it must not be used after the
// clear.
const std::string* memory_file_get(std::string_view name)
{
    auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second.bytes;
}

std::vector<std::string> memory_file_names()
{
    std::vector<std::string> names;
    for (const auto& entry : files) names.push_back(entry.first);
    return names;
}

int memory_open_descriptors()
{
    return int(std::count_if(descriptors.begin(), descriptors.end(), [](const Descriptor& d) { return d.open; }));
}

ReadersWrittenUnder memory_writes_under_readers()
{
    return written_under;
}

// Files and descriptors go together, because a descriptor left behind would point at a destroyed
// file. Up to 16 strings are kept for reuse, and the rest are freed.
void memory_files_clear()
{
    for (auto& entry : files)
        if (spare_storage.size() < spare_storage_kept) spare_storage.push_back(std::move(entry.second.bytes));
    files.clear();
    nameless.clear();
    descriptors.clear();
    written_under = {0, ""};
}
