// Reading and checking spectrum files. A file is accepted only when its length is exactly
// 258 + 2050 x B for the block range its own header names, and when its header block has
// either the line end and ^Z that the statistics write, or (for a spectrum that had no
// present chunk, whose statistics were never written) a presence map with no bit set.
#include "sx_file.h"

#include <cstdio>
#include <cstring>

#include "display/axis_plot.h"
#include "spectrum/spectrum_record.h"

static_assert(header_block_size == 258, "the file opens with the 258-byte header block");

namespace {

constexpr uint8_t no_header_fill = 0x01;

// The whole file, or false with `error` set.
bool slurp(const std::string& path, std::string& bytes, std::string& error)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) {
        error = path + ": cannot open: " + strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
    bool failed = ferror(in) != 0;
    int saved = errno;
    fclose(in);
    if (failed) {
        error = path + ": cannot read: " + strerror(saved);
        return false;
    }
    return true;
}

bool statistics_written(const uint8_t* header)
{
    return header[249] == 0x0D && header[250] == 0x0A && header[251] == 0x00 && header[252] == 0x1A;
}

}  // namespace

uint16_t sx_block_count(uint16_t first_block, uint16_t end_block)
{
    return end_block > first_block ? uint16_t(end_block - first_block) : 0;
}

int sx_read_file(const std::string& path, SxFile& file, std::string& error)
{
    std::string bytes;
    if (!slurp(path, bytes, error)) return sx_bad_input;
    if (bytes.size() < size_t(header_block_size)) {
        error = path + ": too short for a spectrum file (" + std::to_string(bytes.size()) +
                " bytes, the header block alone is 258)";
        return sx_bad_input;
    }
    file.path = path;
    memcpy(file.header, bytes.data(), sizeof file.header);
    file.first_block = file.header[256];
    file.end_block = file.header[257];
    file.block_count = sx_block_count(file.first_block, file.end_block);
    size_t expected = size_t(header_block_size) + size_t(file.block_count) * (2 + sx_block_bytes);
    if (bytes.size() != expected) {
        error = path + ": length " + std::to_string(bytes.size()) + " does not match its block range " +
                std::to_string(file.first_block) + "-" + std::to_string(file.end_block) + " (" +
                std::to_string(file.block_count) + " blocks: " + std::to_string(expected) + " bytes)";
        return sx_bad_input;
    }
    const uint8_t* map_start = reinterpret_cast<const uint8_t*>(bytes.data()) + header_block_size;
    file.map.assign(map_start, map_start + 2 * file.block_count);
    const uint8_t* samples_start = map_start + 2 * file.block_count;
    file.samples.assign(samples_start, samples_start + size_t(file.block_count) * sx_block_bytes);
    if (!statistics_written(file.header)) {
        bool any_present = false;
        for (uint8_t b : file.map) any_present = any_present || b != 0;
        // Without present chunks the statistics leave bytes 249 to 255 as the reset or the
        // header copy left them; byte 251 is then the 01h fill or the NUL behind the text.
        if (any_present || (file.header[251] != 0x00 && file.header[251] != no_header_fill)) {
            error = path + ": not a spectrum file (header block bytes 249 to 252 are not CR LF NUL ^Z)";
            return sx_bad_input;
        }
    }
    return sx_ok;
}

bool sx_chunk_present(const SxFile& file, uint32_t slot)
{
    return (file.map[slot / 8] >> (slot % 8)) & 1u;
}

void sx_set_chunk(SxFile& file, uint32_t slot)
{
    file.map[slot / 8] = uint8_t(file.map[slot / 8] | (1u << (slot % 8)));
}

uint32_t sx_slot_count(const SxFile& file)
{
    return uint32_t(file.block_count) * sx_chunks_per_block;
}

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

double sx_channel_angstroms(double channel)
{
    return channel * calibration_slope + calibration_offset;
}

std::string sx_printable_header(const SxFile& file)
{
    if (file.header[0] == no_header_fill) return "header not found";
    size_t length = 0;
    while (length < 249 && file.header[length] != 0) ++length;
    while (length > 0 && (file.header[length - 1] == '\r' || file.header[length - 1] == '\n')) --length;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = file.header[i];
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
            snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
            text += escaped;
        }
    }
    return text;
}

std::string sx_file_image(const SxFile& file)
{
    std::string image(reinterpret_cast<const char*>(file.header), sizeof file.header);
    image.append(reinterpret_cast<const char*>(file.map.data()), file.map.size());
    image.append(reinterpret_cast<const char*>(file.samples.data()), file.samples.size());
    return image;
}
