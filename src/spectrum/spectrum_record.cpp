// The one spectrum record and its reset at the start of every capture file. The sample
// store itself is reserved and released by the run; here it is only filled.
#include "spectrum/spectrum_record.h"

#include <cstring>

#include "pc/dos/dos_memory.h"

SpectrumRecord spectrum;

void reset_spectrum()
{
    memset(spectrum.header_block, 0x01, sizeof spectrum.header_block);
    spectrum.first_block = 0;
    spectrum.end_block = 0;
    spectrum.low_bound = 0;
    spectrum.high_bound = 0;
    memset(spectrum.presence_map, 0, sizeof spectrum.presence_map);
    // Only frames write the store, through store_samples: what lies outside the stretch
    // they wrote is still zero from the last clear.
    const uint32_t store_bytes = uint32_t(spectrum.store_paragraphs) * 16;
    const uint32_t to = spectrum.written_to < store_bytes ? spectrum.written_to : store_bytes;
    const uint32_t from = spectrum.written_from;
    const FarPtr at{uint16_t(spectrum.store_address.segment + from / 16),
                    uint16_t(spectrum.store_address.offset + from % 16)};
    if (to > from) fill_store(at, 0, int32_t(to - from));
    spectrum.written_from = UINT32_MAX;
    spectrum.written_to = 0;
}

void reset_spectrum_record()
{
    spectrum = SpectrumRecord{};
    spectrum.current_number = -1;
}

void fill_store(FarPtr address, uint8_t fill, int32_t count)
{
    if (count <= 0) return;
    address.segment = uint16_t(address.segment + address.offset / 16);
    address.offset = uint16_t(address.offset % 16);
    // The pieces follow one another in memory: a run of them inside the allocated area is
    // filled at once. A piece that would run past the end of the area is not written at all.
    uint8_t* run = nullptr;
    size_t run_bytes = 0;
    auto piece = [&](uint32_t bytes) {
        uint8_t* at = far_to_host_range(address, bytes);
        if (at && run && at == run + run_bytes) {
            run_bytes += bytes;
            return;
        }
        if (run) dos_fill_area(run, fill, run_bytes);
        run = at;
        run_bytes = at ? bytes : 0;
    };
    while (count > 32768) {
        piece(32768);
        address.segment = uint16_t(address.segment + 2048);
        count -= 32768;
    }
    piece(uint32_t(count));
    if (run) dos_fill_area(run, fill, run_bytes);
}
