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
    fill_store(spectrum.store_address, 0, int32_t(spectrum.store_paragraphs) * 16);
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
    // A piece that would run past the end of the allocated area is not written at all.
    while (count > 32768) {
        if (uint8_t* at = far_to_host_range(address, 32768)) memset(at, fill, 32768);
        address.segment = uint16_t(address.segment + 2048);
        count -= 32768;
    }
    if (uint8_t* at = far_to_host_range(address, uint32_t(count))) memset(at, fill, size_t(count));
}
