/*
 * Turns the frames an import run has gathered into passes and decides which frames and station
 * names each pass gets. Frames are never moved: every step hands on indices into run.frames, so
 * the time order made first is what the split and the per-pass choices walk. The split needs that
 * order sorted, because it compares only neighbours. The table of copies comes from the caller and
 * is refilled for each choice of frames.
 */
#include "import_passes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int digit_bits = 11;
constexpr uint32_t digit_values = 1u << digit_bits;

struct Keyed {
    uint64_t key;    // reception time less the earliest
    uint32_t index;  // into run.frames
};

// Unequal hashes settle it at once, but equal ones prove nothing, so the bytes decide.
bool same_bytes(ImportRun& run, CopyTable& table, uint32_t x, uint32_t y)
{
    const ImportFrame& fx = run.frames[x];
    const ImportFrame& fy = run.frames[y];
    if (fx.hash != fy.hash) return false;
    run.images[fx.image].touched_bytes += fx.length;
    run.images[fy.image].touched_bytes += fy.length;
    // Copies from one export are mostly written alike: the text itself tells then.
    if (fx.encoding == fy.encoding && fx.length == fy.length &&
        memcmp(image_bytes(run, fx.image) + fx.offset, image_bytes(run, fy.image) + fy.offset, fx.length) == 0)
        return true;
    // Each frame has its own buffer, so getting the second cannot overwrite the first before they
    // are compared.
    std::span<const uint8_t> a = frame_bytes(run, fx, table.a);
    std::span<const uint8_t> b = frame_bytes(run, fy, table.b);
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void order_frames(const ImportRun& run, std::vector<uint32_t>& order)
{
    size_t n = run.frames.size();
    order.resize(n);
    if (n == 0) return;
    int64_t low = run.frames[0].time_ms, high = low;
    for (const ImportFrame& f : run.frames) {
        low = std::min(low, f.time_ms);
        high = std::max(high, f.time_ms);
    }
    std::vector<Keyed> keyed(n), spare(n);
    // Subtracting as unsigned keeps the order even with times before 1970, and small keys need
    // fewer rounds.
    for (size_t i = 0; i < n; ++i)
        keyed[i] = Keyed{static_cast<uint64_t>(run.frames[i].time_ms) - static_cast<uint64_t>(low), static_cast<uint32_t>(i)};
    uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    // Least significant digit first; each pass is stable, so the whole sort is.
    std::vector<size_t> count(digit_values);
    // Rounds stop once the range has no digits left: a range of 86400000 ms takes three, and equal
    // times take none, leaving the reading order.
    for (int shift = 0; shift < 64 && (range >> shift) != 0; shift += digit_bits) {
        std::fill(count.begin(), count.end(), 0);
        for (const Keyed& k : keyed) count[(k.key >> shift) & (digit_values - 1)] += 1;
        size_t sum = 0;
        // Counts become the first position of each digit value: 2, 0, 3 turn into 0, 2, 2.
        for (size_t& c : count) {
            size_t here = c;
            c = sum;
            sum += here;
        }
        for (const Keyed& k : keyed) spare[count[(k.key >> shift) & (digit_values - 1)]++] = k;
        keyed.swap(spare);
    }
    for (size_t i = 0; i < n; ++i) order[i] = keyed[i].index;
}

void split_passes(const ImportRun& run, std::span<const uint32_t> order, int64_t gap_ms, std::vector<PassRange>& passes)
{
    passes.clear();
    if (order.empty()) return;
    size_t first = 0;
    for (size_t i = 1; i < order.size(); ++i) {
        // The frames are in order, so the difference is never negative; taken unsigned, it
        // cannot overflow either.
        uint64_t apart = static_cast<uint64_t>(run.frames[order[i]].time_ms) - static_cast<uint64_t>(run.frames[order[i - 1]].time_ms);
        // With a gap of 60000, times 0, 1000 and 61000 give [0, 2) and [2, 3), as a distance equal
        // to the gap already splits.
        if (apart >= static_cast<uint64_t>(gap_ms)) {
            passes.push_back(PassRange{first, i});
            first = i;
        }
    }
    passes.push_back(PassRange{first, order.size()});
}

void kept_frames(ImportRun& run, std::span<const uint32_t> pass, uint32_t observer, bool every_copy, CopyTable& table,
                 std::vector<uint32_t>& kept)
{
    kept.clear();
    if (every_copy) {
        for (uint32_t index : pass)
            if (observer == UINT32_MAX || run.frames[index].observer == observer) kept.push_back(index);
        return;
    }
    // A power of two lets the mask replace a division, and at least twice the frames leaves free
    // slots, so probing ends. A pass of 100 frames gets 256 slots.
    size_t size = 16;
    while (size < pass.size() * 2) size *= 2;
    table.slots.assign(size, 0);
    size_t mask = size - 1;
    for (uint32_t index : pass) {
        const ImportFrame& frame = run.frames[index];
        // Skipped before the table is touched, so a station's frame is never dropped for another
        // station's copy.
        if (observer != UINT32_MAX && frame.observer != observer) continue;
        size_t slot = static_cast<size_t>(frame.hash) & mask;
        bool copy = false;
        while (table.slots[slot] != 0) {
            bool same = same_bytes(run, table, table.slots[slot] - 1, index);
        image_hand_back(run, frame.image);
        if (same) {
                copy = true;
                break;
            }
            // A different frame holds this slot, so the search goes on to the next, wrapping at
            // the end.
            slot = (slot + 1) & mask;
        }
        if (copy) continue;
        table.slots[slot] = index + 1;
        kept.push_back(index);
    }
}

void pass_observers(const ImportRun& run, std::span<const uint32_t> pass, std::vector<uint32_t>& observers)
{
    observers.clear();
    for (uint32_t index : pass) {
        uint32_t observer = run.frames[index].observer;
        if (std::find(observers.begin(), observers.end(), observer) == observers.end()) observers.push_back(observer);
    }
}

std::string safe_station_name(std::string_view name)
{
    std::string safe;
    for (char c : name) {
        if (safe.size() >= 32) break;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        // This works by byte, so a two-byte UTF-8 letter becomes two underscores.
        safe += keep ? c : '_';
    }
    if (safe.empty()) safe = "unnamed";
    if (safe[0] == '-') safe[0] = '_';
    return safe;
}

std::vector<std::string> station_names(const ImportRun& run, std::span<const uint32_t> observers)
{
    std::vector<std::string> names;
    for (uint32_t observer : observers) {
        std::string base = safe_station_name(run.observers[observer]);
        std::string name = base;
        // "A/1" and "A 1" both become A_1, so the second is named A_1_2. The suffix comes after
        // the cut to 32 characters and may exceed it.
        for (int k = 2; std::find(names.begin(), names.end(), name) != names.end(); ++k) name = base + "_" + std::to_string(k);
        names.push_back(name);
    }
    return names;
}
