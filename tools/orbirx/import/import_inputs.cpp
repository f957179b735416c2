// The inputs of an import: files (mapped into memory; small ones read, and kept in one
// shared image when they are frame files, so a folder of a hundred thousand frames is
// not a hundred thousand mappings), folders (their files in name order, hidden ones and
// links to folders left out, subfolders entered) and pipes or standard input (spooled
// into DIR's file system as they come, then read like a file).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import_inputs.h"
#include "import_readers.h"

namespace {

// Turns one named input into calls on the readers. import_input sorts a path into standard input,
// a folder or a single file; read_folder walks down and hands each file to read_file, and pipes go
// through spool_pipe. Whichever way the bytes arrive, they first become an entry of run.images;
// then begin_reader ties an ImportReader to that entry, read_image or read_frame_file takes the
// frames out, and reader_finish closes the reader, in that order. What cannot be read ends in
// input_fault and returns normally, so the inputs after it still get their turn.
constexpr size_t small_file_bytes = 64u << 10;
constexpr int max_folder_depth = 16;

// Indexed by ImportFormat: parse_format casts the position of a name straight to the enum, so the
// order here must follow the enum's.
const char* format_names[] = {"auto", "csv", "json", "frames", "kiss", "pcap", "hex"};

std::string base_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fault of an input that has no image (it could not be opened, or is a folder).
void input_fault(ImportRun& run, const std::string& name, const std::string& why)
{
    ImportReader reader;
    reader.run = &run;
    reader.name = name;
    reader_fault(reader, "", why);
}

bool read_all(int fd, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    size_t used = 0;
    for (;;) {
        // At least 64 KiB is kept free before each read. A file of 100 bytes gets 65536, has 65436
        // left after the first read, grows to 131072 for the read that returns 0, and is cut back
        // to 100 at the end.
        if (out.size() - used < 65536) out.resize(out.size() + (out.size() < 65536 ? 65536 : out.size()));
        ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = strerror(errno);
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    return true;
}

// Runs after the image is in run.images and before any frame is added: first_frame is the frame
// count at this moment, and so marks where this reader's frames begin.
void begin_reader(ImportRun& run, ImportReader& reader, const std::string& name, uint32_t image, unsigned number,
                  const std::string& base, int64_t modified_ms)
{
    reader.run = &run;
    reader.image = image;
    reader.name = name;
    reader.name_time_ms = pass_name_time(base);
    // The station's own passes carry its name (--station), every other input its number.
    bool own = !run.own_station.empty() && reader.name_time_ms != time_unknown;
    // Every file of a folder given as the third input shares the number 3, and so the observer
    // input-3, unless its name holds a pass time and --station is set.
    reader.default_observer = observer_id(run, own ? run.own_station : "input-" + std::to_string(number));
    reader.modified_ms = modified_ms;
    reader.first_frame = run.frames.size();
}

// An image held in memory (the bytes are moved in).
uint32_t held_image(ImportRun& run, const std::string& name, std::vector<uint8_t>& bytes)
{
    ImportImage image;
    image.name = name;
    // The size is taken before the move, which empties `bytes`; callers must ask the image for it
    // afterwards.
    image.size = bytes.size();
    image.owned = std::move(bytes);
    run.images.push_back(std::move(image));
    return static_cast<uint32_t>(run.images.size() - 1);
}

// Maps `size` bytes of the open file `fd` as a new image and reads it. False (errno
// set) when it cannot be mapped.
bool read_mapped(ImportRun& run, int fd, size_t size, const std::string& name, ImportFormat format, unsigned number,
                 const std::string& base, int64_t modified_ms)
{
    // mmap refuses a length of 0, so callers rule out empty input first. The mapping outlives the
    // descriptor, which is why they may close `fd` as soon as this returns.
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Leaves before the image is added, so a failed mapping leaves no entry behind in run.images.
    if (mapping == MAP_FAILED) return false;
    madvise(mapping, size, MADV_SEQUENTIAL);
    ImportImage image;
    image.name = name;
    image.mapped = static_cast<const uint8_t*>(mapping);
    image.size = size;
    run.images.push_back(std::move(image));
    ImportReader reader;
    begin_reader(run, reader, name, static_cast<uint32_t>(run.images.size() - 1), number, base, modified_ms);
    read_image(reader, format, base);
    reader_finish(reader);
    image_hand_back(run, reader.image, true);
    return true;
}

// A pipe's bytes go into a file without a name in DIR's file system as they come, and
// are then read in place like a file: what a pipe brings costs disk, not memory. Where
// DIR takes no such file (or fills up meanwhile), the rest is held in memory instead, so
// nothing is lost. -1 with `error` when the pipe cannot be read; else the spool (or -1
// when the bytes are in `held`).
int spool_pipe(ImportRun& run, int fd, std::vector<uint8_t>& held, uint64_t& size, std::string& error)
{
    size = 0;
    int spool = run.spool_dir_fd >= 0 ? openat(run.spool_dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    // Static, so the 64 KiB stay off the stack; all calls share it, and two must not run at once.
    static uint8_t piece[1 << 16];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = strerror(errno);
            if (spool >= 0) close(spool);
            return -1;
        }
        if (n == 0) break;
        if (spool >= 0) {
            // Written at `size`, which moves on only after a full write. Should 4096 of 65536
            // bytes fit at size 131072, the spool counts for its first 131072 bytes alone, and the
            // whole piece is then added to `held`, giving 196608 with nothing doubled or missing.
            ssize_t w = pwrite(spool, piece, static_cast<size_t>(n), static_cast<off_t>(size));
            if (w == n) {
                size += static_cast<uint64_t>(n);
                continue;
            }
            // The spool is full: what it holds comes back into memory, the rest follows.
            held.resize(size);
            bool back = pread(spool, held.data(), size, 0) == static_cast<ssize_t>(size);
            close(spool);
            spool = -1;
            if (!back) {
                error = std::string("cannot read back what was kept of it: ") + strerror(errno);
                return -1;
            }
        }
        // Reached when there was no spool from the start or it has just been given up; from then
        // on each piece lands here.
        held.insert(held.end(), piece, piece + n);
        size += static_cast<uint64_t>(n);
    }
    return spool;
}

// Leaves `fd` open: read_file closes the pipe it opened, while a stream handed to import_stream
// stays its caller's.
void read_pipe(ImportRun& run, int fd, const std::string& name, ImportFormat format, unsigned number)
{
    std::vector<uint8_t> bytes;
    std::string error;
    uint64_t size = 0;
    int spool = spool_pipe(run, fd, bytes, size, error);
    if (spool < 0 && !error.empty()) {
        input_fault(run, name, "cannot read: " + error);
        return;
    }
    if (size == 0) {
        if (spool >= 0) close(spool);
        input_fault(run, name, "holds nothing");
        return;
    }
    // A pipe has no modification time of its own, so the moment its end was reached stands in; the
    // empty base name likewise says there is no file name to go by.
    int64_t now_ms = time(nullptr) * 1000LL;
    if (spool >= 0) {
        bool mapped = read_mapped(run, spool, size, name, format, number, "", now_ms);
        // Kept before close, which may overwrite errno.
        int map_errno = errno;
        close(spool);
        if (!mapped) input_fault(run, name, std::string("cannot map: ") + strerror(map_errno));
        return;
    }
    ImportReader reader;
    begin_reader(run, reader, name, held_image(run, name, bytes), number, "", now_ms);
    read_image(reader, format, "");
    reader_finish(reader);
}

void read_file(ImportRun& run, const std::string& path, ImportFormat format, unsigned number)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        input_fault(run, path, std::string("cannot open: ") + strerror(errno));
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        input_fault(run, path, std::string("cannot read: ") + strerror(errno));
        close(fd);
        return;
    }
    // Asked before the size is looked at, since a pipe's length is known only once it has been
    // read to its end.
    if (S_ISFIFO(info.st_mode)) {
        read_pipe(run, fd, path, format, number);
        close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        input_fault(run, path, "not a file, a folder or a pipe");
        close(fd);
        return;
    }
    if (info.st_size == 0) {
        input_fault(run, path, "an empty file");
        close(fd);
        return;
    }
    int64_t modified_ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    std::string base = base_of(path);
    size_t size = static_cast<size_t>(info.st_size);
    ImportReader reader;
    // A file of exactly 65536 bytes is read, one of 65537 is mapped.
    if (size <= small_file_bytes) {
        std::vector<uint8_t> bytes;
        std::string error;
        bool read_whole = read_all(fd, bytes, error);
        close(fd);
        if (!read_whole) {
            input_fault(run, path, "cannot read: " + error);
            return;
        }
        // The form is settled before an image is made, because only frame files go into the shared
        // one.
        bool frame_file = format == format_frames || (format == format_auto && detect_format(bytes) == format_frames);
        if (frame_file) {
            // UINT32_MAX means no shared image yet; the first small frame file creates it, empty.
            if (run.arena == UINT32_MAX) {
                std::vector<uint8_t> none;
                run.arena = held_image(run, "frame files", none);
            }
            // Taken only after held_image, whose push_back may move the images and leave an
            // earlier reference dangling.
            ImportImage& arena = run.images[run.arena];
            // Where this file starts in the shared image: after a first file of 300 bytes, a
            // second of 200 starts at 300 and the image ends at 500. The insert may move the
            // bytes, so places in the image have to be kept as offsets, not pointers.
            uint64_t offset = arena.owned.size();
            arena.owned.insert(arena.owned.end(), bytes.begin(), bytes.end());
            arena.size = arena.owned.size();
            begin_reader(run, reader, path, run.arena, number, base, modified_ms);
            // Called directly with this file's own range; read_image would go over the whole
            // shared image and take in the earlier files again.
            read_frame_file(reader, offset, bytes.size(), base);
        } else {
            begin_reader(run, reader, path, held_image(run, path, bytes), number, base, modified_ms);
            read_image(reader, format, base);
        }
        reader_finish(reader);
        return;
    }
    bool mapped = read_mapped(run, fd, size, path, format, number, base, modified_ms);
    int map_errno = errno;
    close(fd);
    if (!mapped) input_fault(run, path, std::string("cannot map: ") + strerror(map_errno));
}

// Returns the number of files met.
size_t read_folder(ImportRun& run, const std::string& path, ImportFormat format, unsigned number, int depth)
{
    DIR* listing = opendir(path.c_str());
    if (!listing) {
        input_fault(run, path, std::string("cannot list the folder: ") + strerror(errno));
        // Counts as one, so that import_input does not add "an empty folder" to the fault just
        // told.
        return 1;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    // Closed before any subfolder is entered, so nesting does not pile up open descriptors.
    closedir(listing);
    // readdir promises no order. This one goes by bytes, so "pass10" comes before "pass2".
    std::sort(names.begin(), names.end());
    size_t files = 0;
    for (const std::string& name : names) {
        std::string child = path + (path.back() == '/' ? "" : "/") + name;
        struct stat own, target;
        // An entry gone since the listing is passed over without a fault and is not counted.
        if (lstat(child.c_str(), &own) != 0) continue;
        bool is_link = S_ISLNK(own.st_mode);
        // stat follows links where lstat does not: a link to a file is read like the file, and a
        // link to nothing fails here.
        if (stat(child.c_str(), &target) != 0) {
            input_fault(run, child, std::string("cannot open: ") + strerror(errno));
            files += 1;
        } else if (S_ISDIR(target.st_mode)) {
            // A link to a folder above would lead round in a circle.
            if (is_link) {
                input_fault(run, child, "a link to a folder, which is not followed");
                // Entries that end in a fault count as met too; only a tree with nothing to report
                // on returns 0.
                files += 1;
            } else if (depth >= max_folder_depth) {
                input_fault(run, child, "folders nested more than 16 deep");
                files += 1;
            } else {
                files += read_folder(run, child, format, number, depth + 1);
            }
        } else {
            read_file(run, child, format, number);
            files += 1;
        }
    }
    return files;
}

}  // namespace

// Matches the exact name; on an unknown one `format` keeps its value.
bool parse_format(const std::string& text, ImportFormat& format)
{
    for (size_t i = 0; i < sizeof format_names / sizeof format_names[0]; ++i)
        if (text == format_names[i]) {
            format = static_cast<ImportFormat>(i);
            return true;
        }
    return false;
}

void import_input(ImportRun& run, const std::string& path, ImportFormat format, unsigned number)
{
    if (path == "-") {
        import_stream(run, STDIN_FILENO, "standard input", format, number);
        return;
    }
    struct stat info;
    // Follows links, so a link to a folder is entered when named on the command line, though not
    // when met inside a folder.
    if (stat(path.c_str(), &info) != 0) {
        input_fault(run, path, std::string("cannot open: ") + strerror(errno));
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        read_file(run, path, format, number);
        return;
    }
    if (read_folder(run, path, format, number, 0) == 0) input_fault(run, path, "an empty folder");
}

void import_stream(ImportRun& run, int fd, const std::string& name, ImportFormat format, unsigned number)
{
    read_pipe(run, fd, name, format, number);
}

void import_memory(ImportRun& run, const std::string& name, std::span<const uint8_t> bytes, ImportFormat format,
                   unsigned number)
{
    // The image needs bytes of its own; with the copy, the caller's need not outlive the call.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    std::string base = base_of(name);
    ImportReader reader;
    if (copy.empty()) {
        input_fault(run, name, "an empty file");
        return;
    }
    if (format == format_frames || (format == format_auto && detect_format(copy) == format_frames)) {
        begin_reader(run, reader, name, held_image(run, name, copy), number, base, 0);
        // `copy` was moved into the image a line earlier, so the length comes from there.
        read_frame_file(reader, 0, run.images[reader.image].size, base);
    } else {
        begin_reader(run, reader, name, held_image(run, name, copy), number, base, 0);
        read_image(reader, format, base);
    }
    reader_finish(reader);
}

// Reads the image from its first byte to its last, so it suits images that hold a single input.
// `base_name` matters to frame files alone.
void read_image(ImportReader& reader, ImportFormat format, std::string_view base_name)
{
    ImportRun& run = *reader.run;
    std::span<const uint8_t> bytes(image_bytes(run, reader.image), run.images[reader.image].size);
    if (format == format_auto) format = detect_format(bytes);
    switch (format) {
    case format_csv: read_csv(reader); break;
    case format_json: read_json(reader); break;
    case format_kiss: read_kiss(reader); break;
    case format_pcap: read_pcap(reader); break;
    case format_hex: read_hex(reader); break;
    case format_frames: read_frame_file(reader, 0, bytes.size(), base_name); break;
    // format_auto was replaced by what detect_format found, so it arrives here only when the
    // content matched no known form.
    case format_auto:
        reader_fault(reader, "", "not a form orbirx import reads (csv, json, frames, kiss, pcap or hex)");
        break;
    }
}
