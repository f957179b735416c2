// The CSV of a spectrum file (sx_csv.h).
#include "archive/sx_csv.h"

#include <cstdio>

#include "format/calibration.h"

// Goes through the samples chunk by chunk, so presence is looked up once for all channels of a
// chunk. With 128 channels a chunk, slot 2 covers channels 256 to 383; if absent, they are skipped
// or, with `mark_missing`, end at the last comma.
std::string sx_csv_text(const SxFile& file, bool mark_missing)
{
    std::string out = "channel,wavelength_angstrom,value\n";
    uint32_t slots = sx_slot_count(file);
    char row[64];
    for (uint32_t slot = 0; slot < slots; ++slot) {
        bool present = sx_chunk_present(file, slot);
        if (!present && !mark_missing) continue;
        for (uint32_t channel = slot * spectrum_chunk_bytes; channel < (slot + 1) * spectrum_chunk_bytes; ++channel) {
            if (present)
                snprintf(row, sizeof row, "%u,%.3f,%u\n", channel, channel_angstroms(channel),
                         unsigned(file.samples[channel]));
            else
                snprintf(row, sizeof row, "%u,%.3f,\n", channel, channel_angstroms(channel));
            out += row;
        }
    }
    return out;
}
