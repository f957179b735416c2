// From frames to passes: every frame in order of reception time (a stable radix sort, so
// frames of the same millisecond keep the order they were read in), passes split where
// no frame came for the gap, and within a pass the copies of one frame heard by several
// stations found by their hash and kept once.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import_frames.h"

// A pass: positions [first, end) of the time order.
struct PassRange {
    size_t first;
    size_t end;
};

// Finds the copies of a frame within one pass; kept across passes so its memory is reused.
struct CopyTable {
    std::vector<uint32_t> slots;   // 1 + index of a kept frame, 0 for a free slot
    std::vector<uint8_t> a, b;     // the two frames being compared
};

// The indices of run.frames in order of reception time, equal times in reading order.
void order_frames(const ImportRun& run, std::vector<uint32_t>& order);

// Passes of the ordered frames: a frame `gap_ms` or more after the one before begins a
// new pass, as the recorder ends a pass after the gap without a byte.
void split_passes(const ImportRun& run, std::span<const uint32_t> order, int64_t gap_ms, std::vector<PassRange>& passes);

// The frames of a pass to write, in order: all of them with `every_copy`, else each frame
// once (its first copy). With `observer` other than UINT32_MAX, that observer's alone.
void kept_frames(ImportRun& run, std::span<const uint32_t> pass, uint32_t observer, bool every_copy, CopyTable& table,
                 std::vector<uint32_t>& kept);

// The observers of a pass in the order of their first frame.
void pass_observers(const ImportRun& run, std::span<const uint32_t> pass, std::vector<uint32_t>& observers);

// An observer's name made safe as part of a file name: letters, digits, '-' and '_' kept,
// every other byte '_', at most 32 characters, never empty and never starting with '-'.
std::string safe_station_name(std::string_view name);
// Safe names for the observers of one pass, distinct (a later one that would repeat an
// earlier one's name gets _2, _3 ... added).
std::vector<std::string> station_names(const ImportRun& run, std::span<const uint32_t> observers);
