// sxtool merge: several receptions of one spectrum (two passes, two stations) into one
// spectrum file. The presence map is the union; a chunk held by several files comes from
// the first of them (or the last, by option), and a chunk whose samples differ between
// files is reported. The result is written through a temporary file in the output's
// directory and renamed, so a failed merge leaves nothing and a reader never sees half a
// file; without --force the rename never replaces an existing file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "results/spectrum_figures.h"
#include "sx_commands.h"
#include "sx_file.h"

namespace {

struct MergeOptions {
    bool force = false;        // replace an existing output file
    bool prefer_last = false;  // a chunk held by several files comes from the last
    std::string out;           // the output file
    std::vector<std::string> inputs;  // the files to merge, in order
};

int parse_merge_options(const std::vector<std::string>& args, MergeOptions& options)
{
    for (const std::string& arg : args) {
        if (arg == "--force") {
            options.force = true;
        } else if (arg == "--prefer=first") {
            options.prefer_last = false;
        } else if (arg == "--prefer=last") {
            options.prefer_last = true;
        } else if (arg.rfind("--", 0) == 0) {
            fprintf(stderr, "sxtool merge: unknown option %s\n", arg.c_str());
            return sx_usage;
        } else if (options.out.empty()) {
            options.out = arg;
        } else {
            options.inputs.push_back(arg);
        }
    }
    if (options.inputs.empty()) {
        fprintf(stderr, "sxtool merge: give the output file and at least one spectrum file\n");
        return sx_usage;
    }
    return sx_ok;
}

// The header block of the merge: that of the first file with header text (byte 0 not the
// 01h fill), else that of the first file. Bytes 249 to 255 are recomputed later.
const SxFile& header_source(const std::vector<SxFile>& files)
{
    for (const SxFile& file : files)
        if (file.header[0] != 0x01) return file;
    return files.front();
}

SxFile merge_files(const std::vector<SxFile>& files, bool prefer_last)
{
    SxFile merged = header_source(files);
    merged.path = "";
    uint32_t slots = sx_slot_count(merged);
    merged.map.assign(merged.map.size(), 0);
    merged.samples.assign(merged.samples.size(), 0);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const SxFile* chosen = nullptr;
        for (size_t i = 0; i < files.size(); ++i) {
            const SxFile& file = files[prefer_last ? files.size() - 1 - i : i];
            if (sx_chunk_present(file, slot)) {
                chosen = &file;
                break;
            }
        }
        if (!chosen) continue;
        const uint8_t* kept = chosen->samples.data() + slot * sx_chunk_bytes;
        for (const SxFile& file : files) {
            if (&file == chosen || !sx_chunk_present(file, slot)) continue;
            if (memcmp(kept, file.samples.data() + slot * sx_chunk_bytes, sx_chunk_bytes) == 0) continue;
            fprintf(stderr, "sxtool merge: chunk %u (channels %u-%u) differs between %s and %s; kept %s\n", slot,
                    slot * sx_chunk_bytes, (slot + 1) * sx_chunk_bytes - 1, chosen->path.c_str(),
                    file.path.c_str(), chosen->path.c_str());
        }
        sx_set_chunk(merged, slot);
        memcpy(merged.samples.data() + slot * sx_chunk_bytes, kept, sx_chunk_bytes);
    }
    SpectrumFigures figures;
    // Without a present chunk orbiplot leaves bytes 249 to 255 as they stood; so do we.
    if (compute_spectrum_figures(merged.map.data(), merged.samples.data(), merged.block_count, &figures)) {
        uint8_t* h = merged.header;
        h[249] = 0x0D;
        h[250] = 0x0A;
        h[251] = 0x00;
        h[252] = 0x1A;
        h[253] = rounded_figure_byte(figures.average_x100);
        h[254] = rounded_figure_byte(figures.stddev_x100);
        h[255] = rounded_figure_byte(figures.complete_x100);
    }
    return merged;
}

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Moves `from` to `to` without ever replacing `to`: renameat2 where the file system has
// it, else a hard link (which fails on an existing name) and the removal of `from`.
int rename_no_replace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

}  // namespace

int sx_write_output(const std::string& out, const std::string& bytes, bool replace)
{
    std::string temporary = directory_of(out) + "/.sxtool-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        fprintf(stderr, "sxtool: cannot create a temporary file beside %s: %s\n", out.c_str(), strerror(errno));
        return sx_cannot_write;
    }
    // mkstemp makes the file readable by its owner alone; a spectrum file is an ordinary file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    errno = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    int reason = 0;
    if (done != bytes.size()) reason = errno ? errno : EIO;
    else if (fsync(fd) != 0) reason = errno;
    if (close(fd) != 0 && reason == 0) reason = errno;
    if (reason != 0) {
        fprintf(stderr, "sxtool: cannot write %s: %s\n", out.c_str(), strerror(reason));
        unlink(temporary.c_str());
        return sx_cannot_write;
    }
    int moved = replace ? rename(temporary.c_str(), out.c_str()) : rename_no_replace(temporary.c_str(), out.c_str());
    if (moved != 0) {
        reason = errno;
        unlink(temporary.c_str());
        if (reason == EEXIST)
            fprintf(stderr, "sxtool: %s exists; give --force to replace it\n", out.c_str());
        else
            fprintf(stderr, "sxtool: cannot write %s: %s\n", out.c_str(), strerror(reason));
        return sx_cannot_write;
    }
    return sx_ok;
}

int sx_merge_command(const std::vector<std::string>& args)
{
    MergeOptions options;
    int status = parse_merge_options(args, options);
    if (status != sx_ok) return status;
    std::vector<SxFile> files(options.inputs.size());
    for (size_t i = 0; i < files.size(); ++i) {
        std::string error;
        if (sx_read_file(options.inputs[i], files[i], error) != sx_ok) {
            fprintf(stderr, "sxtool: %s\n", error.c_str());
            return sx_bad_input;
        }
    }
    for (const SxFile& file : files) {
        if (file.first_block == files[0].first_block && file.end_block == files[0].end_block) continue;
        fprintf(stderr, "sxtool merge: %s has blocks %u-%u but %s has blocks %u-%u\n", file.path.c_str(),
                file.first_block, file.end_block, files[0].path.c_str(), files[0].first_block, files[0].end_block);
        return sx_ranges_differ;
    }
    // Said before any work, for a clear message; the final rename checks again.
    if (!options.force && access(options.out.c_str(), F_OK) == 0) {
        fprintf(stderr, "sxtool: %s exists; give --force to replace it\n", options.out.c_str());
        return sx_cannot_write;
    }
    SxFile merged = merge_files(files, options.prefer_last);
    return sx_write_output(options.out, sx_file_image(merged), options.force);
}
