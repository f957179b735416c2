// The spectrum being assembled from the capture file being read: its number, the header
// block that opens the spectrum file, the block range, the presence map, the sample store.
// Units: paragraph 16 bytes, chunk 128 bytes (8 paragraphs), block 2048 bytes (16 chunks).
#pragma once
#include <cstdint>
#include <cstring>

#include "format/spectrum_layout.h"
#include "pc/dos/dos_memory.h"

inline constexpr int presence_map_size = 512;   // room for 4096 chunks
inline constexpr uint16_t first_block_paragraph = 0x4000;  // block b starts at 4000h + 128 b

struct SpectrumRecord {
    int16_t current_number;                 // spectrum number 0 to 15; -1 when none
    uint8_t header_block[header_block_size];  // header text, CR LF NUL ^Z, figures, block range
    uint16_t low_bound;                     // paragraph address of the range start
    uint16_t high_bound;                    // paragraph address of the range end (exclusive)
    uint16_t first_block;                   // first block number of the range
    uint16_t end_block;                     // end block number, exclusive
    uint8_t presence_map[presence_map_size];  // bit i mod 8 of byte i div 8: chunk i present
    FarPtr store_address;                   // the sample store in DOS memory
    uint8_t* sample_store;                  // the same area as the program addresses it
    uint16_t store_paragraphs;              // size of the sample store in paragraphs
    uint32_t written_from;                  // store bytes [written_from, written_to) hold all that
    uint32_t written_to;                    //   store_samples wrote since the last clear (none: from > to)
};

extern SpectrumRecord spectrum;

// Empties the record for a new capture file: header block 01h, range unset, presence map
// and sample store zero. current_number and the store's address and size stay. Of the
// store, what samples were stored since the last reset is cleared, and all of it at the
// first reset after the store was reserved.
void reset_spectrum();

// Copies `bytes` samples into the store at `at_bytes` (inside the store: the caller
// checked) and keeps the stretch that the next reset clears.
inline void store_samples(uint32_t at_bytes, const uint8_t* samples, uint32_t bytes)
{
    memcpy(spectrum.sample_store + at_bytes, samples, bytes);
    spectrum.written_from = at_bytes < spectrum.written_from ? at_bytes : spectrum.written_from;
    spectrum.written_to = at_bytes + bytes > spectrum.written_to ? at_bytes + bytes : spectrum.written_to;
}

// Start-of-run state of the whole record: no number, no store.
void reset_spectrum_record();

// Writes `fill` into `count` bytes from `address`, in pieces of at most 32 KB, each at a
// normalised address. A count of 0 or below writes nothing.
void fill_store(FarPtr address, uint8_t fill, int32_t count);
