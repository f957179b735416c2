// A pass's spectrum chunks counted from its bytes (rx_pass_chunks.h).
#include "rx_pass_chunks.h"

#include <cstring>

namespace {

constexpr uint8_t fend = 0xC0, fesc = 0xDB, tfend = 0xDC, tfesc = 0xDD;
constexpr uint8_t spect_call[6] = {0xA6, 0xA0, 0x8A, 0x86, 0xA8, 0x40};  // "SPECT " shifted left
constexpr size_t frame_limit = 600;  // no spectrometer frame is longer
constexpr unsigned first_block_paragraph = 0x4000;  // block b starts at paragraph 4000h + 128 b
constexpr unsigned chunk_paragraphs = 8;
constexpr unsigned chunks_per_block = 16;

// A whole frame: the KISS command byte, then the AX.25 frame.
void take_frame(RxPassChunks& chunks, const std::string& frame)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    // Command, destination (7), then the addresses up to the one whose last bit is set.
    if (frame.size() < 15 || memcmp(bytes + 1, spect_call, 6) != 0) return;
    size_t at = 7;
    while (at < frame.size() && !(bytes[at] & 1)) at += 7;
    at += 1;  // past the last address byte
    if (at + 2 > frame.size() || bytes[at] != 0x03 || bytes[at + 1] != 0xF0) return;
    const uint8_t* information = bytes + at + 2;
    const size_t size = frame.size() - at - 2;
    const int number = (bytes[7] & 0x1E) >> 1;
    if (chunks.number < 0) chunks.number = number;
    if (number != chunks.number || size < 4 || (information[0] & 7) != 0) return;  // other spectra, header text
    const int first = information[2], end = information[3];
    if (chunks.end <= chunks.first) {
        if (end <= first) return;
        chunks.first = first;
        chunks.end = end;
    }
    if (first != chunks.first || end != chunks.end) return;
    const unsigned address = information[0] | unsigned(information[1]) << 8;
    const unsigned low = unsigned(first) * 128 + first_block_paragraph;
    const unsigned high = unsigned(end) * 128 + first_block_paragraph;
    if (address < low || address >= high) return;
    const unsigned chunk = (address - low) / chunk_paragraphs;
    if (chunk < chunks.seen.size() && !chunks.seen[chunk]) {
        chunks.seen.set(chunk);
        ++chunks.chunks;
    }
}

}  // namespace

void chunks_take(RxPassChunks& chunks, const uint8_t* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = data[i];
        if (byte == fend) {
            if (!chunks.frame.empty() && !chunks.overlong) take_frame(chunks, chunks.frame);
            chunks.frame.clear();
            chunks.escaped = chunks.overlong = false;
            continue;
        }
        if (chunks.escaped) {
            byte = byte == tfend ? fend : byte == tfesc ? fesc : byte;
            chunks.escaped = false;
        } else if (byte == fesc) {
            chunks.escaped = true;
            continue;
        }
        if (chunks.frame.size() >= frame_limit) {
            chunks.overlong = true;
            continue;
        }
        chunks.frame += char(byte);
    }
}

uint64_t chunks_slots(const RxPassChunks& chunks)
{
    return chunks.end > chunks.first ? uint64_t(chunks.end - chunks.first) * chunks_per_block : 0;
}
