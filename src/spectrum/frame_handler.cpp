// Spectrometer frames. The first one of a capture file fixes the spectrum number, the
// first data frame the block range; frames of other numbers go to .sp<n> side files.
// A data chunk is located by its paragraph address alone: offset = address - low_bound,
// chunk index = offset / 8, store bytes from 16 x offset. The decoder clears the buffer,
// so a short field reads as zeros and fixed offsets can be used without its length.
#include "spectrum/frame_handler.h"

#include <cstring>

#include "capture/frame_decode.h"
#include "capture/side_files.h"
#include "display/axis_plot.h"
#include "display/text_output.h"
#include "spectrum/spectrum_record.h"

ChunkPlotter chunk_plotter = plot_chunk;

namespace {

constexpr int chunk_paragraphs = 8;
constexpr int chunk_bytes = 128;
constexpr int header_text_bytes = header_copy_bytes;
// The chunk at paragraph offset 312 starts at channel 4992 and is the last one the
// 5000-channel scale shows.
constexpr uint16_t last_plotted_offset = 312;

int handle_header_frame(const uint8_t* information)
{
    memcpy(spectrum.header_block, information + 2, header_text_bytes);
    set_cursor(14, 0);
    spectrum.header_block[header_text_bytes] = 0;
    print_text(reinterpret_cast<const char*>(spectrum.header_block));
    return 0;
}

// 1 when the frame's range is (now) the spectrum's range.
int adopt_range(uint8_t first, uint8_t end)
{
    if (spectrum.first_block >= spectrum.end_block) {
        spectrum.header_block[256] = first;
        spectrum.first_block = first;
        spectrum.header_block[257] = end;
        spectrum.end_block = end;
        spectrum.low_bound = uint16_t(spectrum.first_block * 128 + first_block_paragraph);
        spectrum.high_bound = uint16_t(spectrum.end_block * 128 + first_block_paragraph);
        return 1;
    }
    return first == spectrum.first_block && end == spectrum.end_block;
}

int handle_data_frame(const uint8_t* information)
{
    uint16_t address = uint16_t(information[0] | information[1] << 8);
    if (!adopt_range(information[2], information[3])) return 0;
    if (address < spectrum.low_bound || address >= spectrum.high_bound) return 0;
    uint16_t offset = uint16_t(address - spectrum.low_bound);
    if (int(offset) + chunk_paragraphs > int(spectrum.store_paragraphs)) return 0;
    const uint8_t* samples = information + 4;
    if (offset <= last_plotted_offset) chunk_plotter(samples, uint16_t(16 * offset));
    store_samples(16 * uint32_t(offset), samples, chunk_bytes);
    int chunk = offset / chunk_paragraphs;
    spectrum.presence_map[chunk / 8] = uint8_t(spectrum.presence_map[chunk / 8] | 1 << (chunk % 8));
    return 1;
}

}  // namespace

int handle_spect_frame(const FrameView& frame)
{
    int number = (frame.bytes[8] & 0x1E) >> 1;
    if (spectrum.current_number == -1) spectrum.current_number = int16_t(number);
    if (number != spectrum.current_number) return append_side_file(frame, number, ".sp%1x");

    // A data frame's four header bytes and samples are read where they stand when no
    // escape is among them: the same bytes the decoder would copy out.
    const uint8_t* field = information_in_place(frame, 4 + chunk_bytes);
    if (field && !(field[0] & 7)) return handle_data_frame(field);
    uint8_t information[information_buffer_size];
    decode_information(information, frame);
    if (information[0] & 7) {
        if (memcmp(information, "\r\nSpect", 7) == 0) return handle_header_frame(information);
        return 0;
    }
    return handle_data_frame(information);
}
