// Reading spectrum files. A name is looked at before it is opened, and opened only when
// it is a regular file no larger than the largest spectrum file: opening a device can
// have effects of its own, and a FIFO would wait for a writer. The open is non-blocking
// and checked again on the descriptor, so a name swapped meanwhile cannot make sxtool
// wait or read without end. What is read is then checked by check_spectrum_file, the
// rule every file orbiplot writes meets.
#include "sx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Takes the size as text because one caller has an exact figure from stat, while the other knows
// only that the limit was passed and says "more than".
std::string too_large(const std::string& path, const std::string& size)
{
    return path + ": too large for a spectrum file (" + size + " bytes, the largest is " +
           std::to_string(spectrum_file_max_bytes) + ")";
}

// Why `st` may not be read, or "" when it may.
std::string refusal(const std::string& path, const struct stat& st)
{
    // The type is tested before the size, since st_size is a dependable length only for a regular
    // file.
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file (" + sx_file_kind(st.st_mode) + ")";
    if (uint64_t(st.st_size) > spectrum_file_max_bytes) return too_large(path, std::to_string(st.st_size));
    return "";
}

// Closes the descriptor on each way out of read_bounded. A copy would close the same number twice,
// so it stays a local there.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) close(fd);
    }
};

// The whole file, at most spectrum_file_max_bytes, or false with `error` set.
bool read_bounded(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted and judged by its
    // target.
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": cannot open: " + strerror(errno);
        return false;
    }
    // The assignment also clears `error` when nothing is refused.
    if (!(error = refusal(path, st)).empty()) return false;
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    Descriptor in{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) {
        error = path + ": cannot open: " + strerror(errno);
        return false;
    }
    // From here the open file itself is examined, so renaming the path can no longer change what
    // is read.
    if (fstat(in.fd, &st) != 0) {
        error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    if (!(error = refusal(path, st)).empty()) return false;
    // One byte more than the largest file tells a file that grew while it was read.
    bytes.resize(spectrum_file_max_bytes + 1);
    size_t got = 0;
    // read may return less than asked for, so it is repeated until end of file or a full buffer; a
    // full buffer means the file is over the limit.
    while (got < bytes.size()) {
        ssize_t n = read(in.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": cannot read: " + strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > spectrum_file_max_bytes) {
        error = too_large(path, "more than " + std::to_string(spectrum_file_max_bytes));
        return false;
    }
    // Cut to what was really read, not to st_size, because the length check relies on
    // bytes.size().
    bytes.resize(got);
    return true;
}

}  // namespace

// On failure `file` may be partly filled: a wrong length, for instance, is found after path,
// header and block range are set but before map and samples are. Use it only after sx_ok.
int sx_read_file(const std::string& path, SxFile& file, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!read_bounded(path, bytes, error)) return sx_bad_input;
    SpectrumFileCheck check = check_spectrum_file(bytes);
    // This result must be handled before the memcpy below, which reads a full header block from
    // `bytes`.
    if (check == spectrum_file_too_short) {
        error = path + ": too short for a spectrum file (" + std::to_string(bytes.size()) +
                " bytes, the header block alone is 258)";
        return sx_bad_input;
    }
    file.path = path;
    memcpy(file.header, bytes.data(), sizeof file.header);
    file.first_block = file.header[header_first_block_at];
    file.end_block = file.header[header_end_block_at];
    file.block_count = spectrum_block_count(file.first_block, file.end_block);
    // Tested only now because the message quotes the block range just taken from the header.
    if (check == spectrum_file_wrong_length) {
        error = path + ": length " + std::to_string(bytes.size()) + " does not match its block range " +
                std::to_string(file.first_block) + "-" + std::to_string(file.end_block) + " (" +
                std::to_string(file.block_count) + " blocks: " +
                std::to_string(spectrum_file_bytes(file.block_count)) + " bytes)";
        return sx_bad_input;
    }
    if (check == spectrum_file_no_statistics) {
        error = path + ": not a spectrum file (header block bytes 249 to 252 are not CR LF NUL ^Z)";
        return sx_bad_input;
    }
    if (check == spectrum_file_odd_header) {
        error = path + ": not a spectrum file (header block bytes 249 to 252 are not CR LF NUL ^Z, nor are "
                       "bytes 251 to 255 those of a spectrum without chunks)";
        return sx_bad_input;
    }
    // The length has been matched to the block count, so both slices lie inside `bytes`. With 3
    // blocks the map is the 6 bytes at offset 258 and the samples are the 6144 bytes from 264,
    // 6408 in all.
    const uint8_t* map_start = bytes.data() + header_block_size;
    file.map.assign(map_start, map_start + spectrum_map_bytes_per_block * file.block_count);
    const uint8_t* samples_start = map_start + file.map.size();
    file.samples.assign(samples_start, samples_start + size_t(file.block_count) * spectrum_block_bytes);
    return sx_ok;
}

// One bit per slot, lowest bit first: slot 10 is bit 2 of map[1], mask 0x04. The slot isn't
// range-checked, so it must be below sx_slot_count.
bool sx_chunk_present(const SxFile& file, uint32_t slot)
{
    return (file.map[slot / 8] >> (slot % 8)) & 1u;
}

// Marks the slot only; the caller copies the samples. Other bits stay as they are, and setting a
// slot twice changes nothing.
void sx_set_chunk(SxFile& file, uint32_t slot)
{
    file.map[slot / 8] = uint8_t(file.map[slot / 8] | (1u << (slot % 8)));
}

// Zero for a file without blocks, so loops over the slots do not run.
uint32_t sx_slot_count(const SxFile& file)
{
    return uint32_t(file.block_count) * spectrum_chunks_per_block;
}

// The ranges come out ascending and never touch: with slots 3, 4 and 7 missing the result is {3,4}
// and {7,7}. It is empty when no chunk is missing.
std::vector<SxGap> sx_missing_gaps(const SxFile& file)
{
    std::vector<SxGap> gaps;
    uint32_t slots = sx_slot_count(file);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (sx_chunk_present(file, slot)) continue;
        if (!gaps.empty() && gaps.back().last_slot + 1 == slot)
            gaps.back().last_slot = slot;
        else
            gaps.push_back(SxGap{slot, slot});
    }
    return gaps;
}

// Line ends are trimmed before escaping, so a final CR LF vanishes while one inside the text shows
// as \r\n. The result is plain ASCII and can be longer than the stored text.
std::string sx_printable_header(const SxFile& file)
{
    if (file.header[0] == header_fill) return "header not found";
    size_t length = 0;
    while (length < size_t(header_text_end) && file.header[length] != 0) ++length;
    while (length > 0 && (file.header[length - 1] == '\r' || file.header[length - 1] == '\n')) --length;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = file.header[i];
        // Doubled so that a stored backslash followed by r can't be taken for an escaped carriage
        // return.
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            text += char(c);
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else {
            // Four characters and the NUL fit: byte 8F becomes \x8F.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
            text += escaped;
        }
    }
    return text;
}

// Joins the parts in the order sx_read_file splits them. The block range is taken from the header
// bytes as they stand, so map and samples must still have the sizes it implies.
std::string sx_file_image(const SxFile& file)
{
    std::string image(reinterpret_cast<const char*>(file.header), sizeof file.header);
    image.append(reinterpret_cast<const char*>(file.map.data()), file.map.size());
    image.append(reinterpret_cast<const char*>(file.samples.data()), file.samples.size());
    return image;
}

// Worded to follow "is" in a message. The symbolic link case needs a mode from lstat, as in
// sx_check_output; stat reports the target instead.
const char* sx_file_kind(unsigned mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "of an unknown kind";
}
