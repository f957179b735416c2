// The one spectrum record and its reset at the start of every capture file. The sample
// store itself is reserved and released by the run; here it is only cleared.
#include "spectrum/spectrum_record.h"

#include <cstring>

#include "run/run_driver.h"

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
