// How much of the spectrum a pass has brought so far, for the live page: the recorder's
// bytes read as orbiplot reads them (docs/files.md), KISS frames to AX.25 UI frames to
// spectrometer frames. The first SPECT frame fixes the spectrum number, the first data
// frame of that number the block range (first block F, end block E, 16 chunks of 128
// samples a block); a chunk counts once, when its paragraph address falls in the range.
// Only counted, nothing stored: orbiplot's own run makes the spectrum. The recorder counts
// them with the frames, on the bytes each pass takes (rx_recorder.cpp).
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

struct RxPassChunks {
    std::string frame;         // the frame being read, KISS escapes undone
    bool escaped = false;      // the last byte was FESC
    bool overlong = false;     // the frame outgrew any spectrometer frame: passed over
    int number = -1;           // the spectrum number, once a SPECT frame came
    int first = 0, end = 0;    // the block range, once a data frame came (end above first)
    std::bitset<4096> seen;    // chunks of the range that came
    uint64_t chunks = 0;       // how many of them
};

// Takes `count` bytes of the pass.
void chunks_take(RxPassChunks& chunks, const uint8_t* data, size_t count);
// The chunks the block range holds; 0 while no data frame fixed it.
uint64_t chunks_slots(const RxPassChunks& chunks);
