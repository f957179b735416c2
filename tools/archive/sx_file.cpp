// Spectrum files read by the bounded read and check of format/spectrum_read.h, with the
// messages sxtool and the archive pages give for what it refused.
#include "archive/sx_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// Loads a spectrum file into an SxFile, turning the status of read_spectrum_file into a one-line
// message on failure, and gives the operations other code needs on the result. Presence tests,
// marking and gap search share one layout: slot n is bit n % 8 of map byte n / 8, and callers keep
// n below sx_slot_count. sx_file_image joins header, map and samples again in the order of the
// file.
std::string too_large(const std::string& path, const std::string& size)
{
    return path + ": too large for a spectrum file (" + size + " bytes, the largest is " +
           std::to_string(spectrum_file_max_bytes) + ")";
}

std::string reason(const std::string& path, const SpectrumRead& read)
{
    // A status without a case of its own falls through to the general message after the switch.
    switch (read.status) {
    case spectrum_read_ok: return "";
    case spectrum_read_cannot_open: return path + ": cannot open: " + strerror(read.error_number);
    case spectrum_read_cannot_read: return path + ": cannot read: " + strerror(read.error_number);
    case spectrum_read_not_regular: return path + ": not a regular file (" + sx_file_kind(read.mode) + ")";
    case spectrum_read_too_large:
        // With `grew` set, the message gives a bound in place of an exact size.
        return too_large(path, read.grew ? "more than " + std::to_string(spectrum_file_max_bytes) : std::to_string(read.size));
    case spectrum_read_too_short:
        return path + ": too short for a spectrum file (" + std::to_string(read.size) +
               " bytes, the header block alone is 258)";
    case spectrum_read_wrong_length:
        // For example, two blocks need 258 header bytes, 2 x 2 map bytes and 2 x 2048 samples,
        // 4358 bytes in all.
        return path + ": length " + std::to_string(read.size) + " does not match its block range " +
               std::to_string(read.first_block) + "-" + std::to_string(read.end_block) + " (" +
               std::to_string(read.block_count) + " blocks: " + std::to_string(spectrum_file_bytes(read.block_count)) +
               " bytes)";
    case spectrum_read_no_statistics:
        return path + ": not a spectrum file (header block bytes 249 to 252 are not CR LF NUL ^Z)";
    case spectrum_read_odd_header:
        return path + ": not a spectrum file (header block bytes 249 to 252 are not CR LF NUL ^Z, nor are "
                      "bytes 251 to 255 those of a spectrum without chunks)";
    }
    return path + ": not a spectrum file";
}

}  // namespace

int sx_read_file_at(int dir_fd, const std::string& name, int flags, const std::string& path, SxFile& file,
                    std::string& error)
{
    SpectrumRead read;
    // On failure `file` is left as it was and only `error` is set; on success `error` is not
    // touched.
    if (read_spectrum_file(dir_fd, name.c_str(), flags, &read) != spectrum_read_ok) {
        error = reason(path, read);
        return sx_bad_input;
    }
    file.path = path;
    // Everything is copied out of `read`, which ends with this call, so `file` owns its data.
    memcpy(file.header, read.header(), sizeof file.header);
    file.first_block = read.first_block;
    file.end_block = read.end_block;
    file.block_count = read.block_count;
    // assign replaces what the vectors held, so a caller may read several files into the same
    // SxFile, as sx_merge_check does.
    file.map.assign(read.map(), read.map() + spectrum_map_bytes_per_block * read.block_count);
    file.samples.assign(read.samples(), read.samples() + size_t(read.block_count) * spectrum_block_bytes);
    file.figures = read.figures;
    file.has_figures = read.has_figures != 0;
    return sx_ok;
}

int sx_read_file(const std::string& path, SxFile& file, std::string& error)
{
    // AT_FDCWD resolves a relative path against the working directory. Flags of 0 leave out
    // spectrum_read_no_follow, which the archive pages pass.
    return sx_read_file_at(AT_FDCWD, path, 0, path, file, error);
}

bool sx_chunk_present(const SxFile& file, uint32_t slot)
{
    // Slot 10, for example, is bit 2 of byte 1.
    return (file.map[slot / 8] >> (slot % 8)) & 1u;
}

void sx_set_chunk(SxFile& file, uint32_t slot)
{
    // Setting a slot that is already set changes nothing, and the other seven bits of the byte are
    // kept.
    file.map[slot / 8] = uint8_t(file.map[slot / 8] | (1u << (slot % 8)));
}

uint32_t sx_slot_count(const SxFile& file)
{
    return uint32_t(file.block_count) * spectrum_chunks_per_block;
}

std::vector<SxGap> sx_missing_gaps(const SxFile& file)
{
    std::vector<SxGap> gaps;
    uint32_t slots = sx_slot_count(file);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (sx_chunk_present(file, slot)) continue;
        // A missing slot right after the last gap extends it; otherwise it opens a new one.
        // Missing slots 3, 4 and 7 give {3, 4} and {7, 7}.
        if (!gaps.empty() && gaps.back().last_slot + 1 == slot)
            gaps.back().last_slot = slot;
        else
            gaps.push_back(SxGap{slot, slot});
    }
    return gaps;
}

std::string sx_printable_header(const SxFile& file)
{
    // The fill must be tested first: it is not NUL, so the scan below would take it for text.
    if (file.header[0] == header_fill) return "header not found";
    size_t length = 0;
    while (length < size_t(header_text_end) && file.header[length] != 0) ++length;
    while (length > 0 && (file.header[length - 1] == '\r' || file.header[length - 1] == '\n')) --length;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = file.header[i];
        // A backslash in the text is doubled, so it can't be mistaken for the start of an escape
        // written below.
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
            char escaped[8];
            // Other control bytes and all bytes from 7F up come here; 1B becomes the four
            // characters \x1B, which fit the buffer with their NUL.
            snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
            text += escaped;
        }
    }
    return text;
}

std::string sx_file_image(const SxFile& file)
{
    // The length is given, so NUL bytes in the header don't end the string early.
    std::string image(reinterpret_cast<const char*>(file.header), sizeof file.header);
    image.append(reinterpret_cast<const char*>(file.map.data()), file.map.size());
    image.append(reinterpret_cast<const char*>(file.samples.data()), file.samples.size());
    return image;
}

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
