// Building KISS captures: exact frames from their fields, spectrometer information from
// the sample formula, and whole captures from a plan. Randomness is a private xorshift
// generator seeded by the plan, so the output is the same on every host and library.
#include "capture_synth.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "format/kiss_encode.h"

namespace {

// Held as a char because std::string elements are compared with it: where char is signed, C0h in a
// string is -64 and would never equal the integer 192.
constexpr char fend = char(FEND);

// A xorshift generator: each call advances the state and returns 32 bits from its middle. The
// state must not be zero, since zero only ever yields zero. Each draw shifts all later ones, so
// adding, removing or reordering draws changes the bytes a given seed produces.
struct Random {
    uint64_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    // A bound of zero or less gives 0 without taking a draw.
    int below(int bound) { return bound > 0 ? int(next() % uint32_t(bound)) : 0; }
    // below(100) is 0 to 99, so a chance of 0 never succeeds and 100 always does. A draw is taken
    // in either case.
    bool percent(int chance) { return below(100) < chance; }
};

Random random_from(uint32_t seed)
{
    // The seed fills only the upper half; the constant's lower half is not zero, so no seed, 0
    // included, can give the forbidden zero state. The eight discarded draws spread the seed's
    // bits through the state.
    Random r{(uint64_t(seed) << 32) ^ 0x9E3779B97F4A7C15ull};
    for (int i = 0; i < 8; ++i) r.next();
    return r;
}

std::string random_bytes(Random& r, int count, bool allow_fend)
{
    std::string bytes;
    bytes.reserve(size_t(count));
    while (int(bytes.size()) < count) {
        char c = char(r.next() & 0xFF);
        // Rejected bytes are drawn again, so the result still has `count` bytes. Raw noise needs
        // this, because a FEND inside it would act as a frame boundary.
        if (c == fend && !allow_fend) continue;
        bytes.push_back(c);
    }
    return bytes;
}

// Frames to call signs the tool must pass over, near misses of SPECT included.
const char* const foreign_calls[] = {"CQ", "BEACON", "SPECU", "SPECTR", "TLM", "APRS", "PHOTOS"};

// A frame body is already escaped and write_items puts FENDs around it; noise is copied out as it
// is.
struct Item {
    std::string bytes;  // a frame body, or raw noise
    bool noise;
};

void decorate(SynthFrame& f, const SynthPlan& plan, Random& r)
{
    if (plan.random_ports) {
        // Port 12 would make the command byte C0h, sent escaped as two bytes; the first,
        // DBh, has bit 0 set, so a reader that skips the command byte with the
        // address-extension bit (as orbiplot's does) takes it for the end of the
        // addresses. Leave it out.
        int port = r.below(15);
        // below(15) gives 0 to 14, and values from 12 up move by one: 11 stays 11, 12 becomes 13
        // and 14 becomes 15. The port then goes into the high nibble, so 13 gives D0h.
        f.kiss_command = uint8_t((port < 12 ? port : port + 1) << 4);
    }
    // Eight is the most repeater addresses the encoded frame gets, whatever the plan asks. The
    // names are appended, so a frame must be decorated only once.
    for (int i = 0; i < plan.repeaters && i < 8; ++i) f.repeaters.push_back("RELAY" + std::to_string(i + 1));
}

// The spectrometer frames of one spectrum in the order the plan asks for.
std::vector<SynthFrame> spectrum_frames(const SynthPlan& plan, int number, Random& r)
{
    std::vector<SynthFrame> frames;
    // The default range of blocks 0 to 4, end exclusive, gives 4 * 16 = 64 chunks.
    int chunks = (plan.end_block - plan.first_block) * synth_chunks_per_block;
    for (int c = 0; c < chunks; ++c) {
        bool listed = std::find(plan.missing_chunks.begin(), plan.missing_chunks.end(), c) != plan.missing_chunks.end();
        // A listed chunk short-circuits the test and takes no draw, so listing one also changes
        // the random choices that follow it.
        if (listed || r.percent(plan.missing_percent)) continue;
        frames.push_back(synth_chunk_frame(number, plan.first_block, plan.end_block, c));
        if (plan.random_samples) {
            // This generator depends only on the seed, the spectrum number and the chunk, not on
            // how far `r` has advanced, which is why every pass gets the same samples. Spectrum 3,
            // chunk 5 mixes 0300055Ah into the seed.
            Random own = random_from(plan.seed ^ uint32_t(number << 24 | c << 8 | 0x5A));
            std::string samples = random_bytes(plan.same_samples ? own : r, synth_chunk_samples, true);
            // The first four information bytes, the address and the block range, stay as they are;
            // only the samples behind them are replaced.
            frames.back().information.replace(4, synth_chunk_samples, samples);
        }
        // The copy is taken after the samples are filled in, so both frames are identical. It
        // follows its original directly unless the shuffle below moves it.
        if (r.percent(plan.repeat_percent)) frames.push_back(frames.back());
    }
    if (plan.shuffle) {
        // A Fisher-Yates shuffle: each step swaps the last unsettled frame with one at or before
        // it, so a frame may also stay where it is.
        for (size_t i = frames.size(); i > 1; --i) std::swap(frames[i - 1], frames[size_t(r.below(int(i)))]);
    }
    return frames;
}

// Frames mixed in among the main spectrum's frames: each goes in front of the base item
// at `position` (or at the end), so that one merge places them all.
struct Extra {
    size_t position;
    Item item;
};

void mix_in(std::vector<Extra>& extras, size_t base_count, Item item, size_t protect, Random& r)
{
    // `protect` counts the base items at the front that nothing may precede. With 10 base items
    // and 2 protected the position is 2 to 10, where 10 means behind the last one. If fewer items
    // exist than are protected, the position is clamped to the end.
    size_t room = base_count >= protect ? base_count - protect : 0;
    extras.push_back({std::min(protect + size_t(r.below(int(room + 1))), base_count), std::move(item)});
}

std::vector<Item> merge(std::vector<Item>& base, std::vector<Extra>& extras)
{
    // The stable sort keeps extras with the same position in the order they were added, so the
    // result does not depend on the library's sort. Items are moved out of both vectors, which
    // must not be used afterwards.
    std::stable_sort(extras.begin(), extras.end(), [](const Extra& a, const Extra& b) { return a.position < b.position; });
    std::vector<Item> items;
    items.reserve(base.size() + extras.size());
    size_t next = 0;
    // Runs one past the last base item to pick up extras placed at the end: base A, B with x at 0
    // and y at 2 gives x, A, B, y.
    for (size_t i = 0; i <= base.size(); ++i) {
        while (next < extras.size() && extras[next].position == i) items.push_back(std::move(extras[next++].item));
        if (i < base.size()) items.push_back(std::move(base[i]));
    }
    return items;
}

// Builds one pass in three steps: the main spectrum's frames as the base, the extras with a random
// position each, then the merge. Positions refer to the base alone, so the number of extras does
// not affect where others may go.
std::vector<Item> one_pass(const SynthPlan& plan, Random& r, bool leading_noise)
{
    std::vector<Item> items;
    std::vector<Extra> extras;
    if (plan.header) {
        SynthFrame h = synth_header_frame(plan.number, plan.first_block, plan.end_block);
        decorate(h, plan, r);
        items.push_back({synth_frame_body(h), false});
    }
    for (SynthFrame& f : spectrum_frames(plan, plan.number, r)) {
        decorate(f, plan, r);
        items.push_back({synth_frame_body(f), false});
    }
    // The first spectrometer frame fixes the spectrum number, so mixed-in frames of
    // other numbers stay behind it; bad frames stay behind the first data frame.
    size_t protect_first = items.empty() ? 0 : 1;
    // With a header the first data frame is the second item, otherwise the first. The minimum
    // covers a plan whose chunks are all missing.
    size_t protect_data = std::min(items.size(), size_t(plan.header ? 2 : 1));
    for (int other : plan.other_numbers) {
        // Other spectra share the plan's block range, missing chunks and repeat settings; only the
        // number differs, and with it the samples.
        for (SynthFrame& f : spectrum_frames(plan, other, r)) {
            decorate(f, plan, r);
            mix_in(extras, items.size(), {synth_frame_body(f), false}, protect_first, r);
        }
    }
    for (int i = 0; i < plan.extra_headers; ++i) {
        SynthFrame h = synth_header_frame(plan.number, plan.first_block, plan.end_block);
        decorate(h, plan, r);
        mix_in(extras, items.size(), {synth_frame_body(h), false}, protect_first, r);
    }
    for (int i = 0; i < plan.bad_frames; ++i) {
        SynthFrame f = synth_chunk_frame(plan.number, plan.first_block, plan.end_block, 0);
        // Each bad frame breaks one condition only: even ones have a control byte other than UI
        // (03h), odd ones a PID other than F0h. A reader therefore has to check both.
        if (i % 2) f.pid = 0xCF;
        else f.control = 0x10;
        decorate(f, plan, r);
        mix_in(extras, items.size(), {synth_frame_body(f), false}, protect_data, r);
    }
    for (int i = 0; i < plan.photo_frames; ++i) {
        SynthFrame f;
        f.destination = "PHOTO";
        f.destination_ssid = plan.photo_number;
        // The information opens with the frame's index, low byte first: frame 258 starts with 02h
        // 01h. FENDs are allowed in the random part because the encoder escapes them.
        f.information = std::string{char(i & 0xFF), char((i >> 8) & 0xFF)} + random_bytes(r, 200, true);
        decorate(f, plan, r);
        mix_in(extras, items.size(), {synth_frame_body(f), false}, 0, r);
    }
    for (int i = 0; i < plan.foreign_frames; ++i) {
        SynthFrame f;
        f.destination = foreign_calls[r.below(int(sizeof foreign_calls / sizeof foreign_calls[0]))];
        f.destination_ssid = r.below(16);
        f.information = "telemetry " + std::to_string(i);
        decorate(f, plan, r);
        mix_in(extras, items.size(), {synth_frame_body(f), false}, 0, r);
    }
    for (int i = 0; i < plan.long_frames; ++i) {
        SynthFrame f;
        f.destination = "BEACON";
        f.information = random_bytes(r, plan.long_frame_bytes, false);
        decorate(f, plan, r);
        mix_in(extras, items.size(), {synth_frame_body(f), false}, 0, r);
    }
    // In the first pass one stretch is held back for the very start of the capture. With two
    // stretches, the first pass mixes in one and opens with the other, while later passes mix in
    // both.
    for (int i = leading_noise ? 1 : 0; i < plan.noise_stretches; ++i) {
        mix_in(extras, items.size(), {random_bytes(r, plan.noise_bytes, false), true}, 0, r);
    }
    std::vector<Item> all = merge(items, extras);
    if (leading_noise && plan.noise_stretches > 0) {
        // Inserted after the merge, since an extra at position 0 could still end up behind other
        // extras at that position.
        all.insert(all.begin(), Item{random_bytes(r, plan.noise_bytes, false), true});
    }
    return all;
}

void write_items(std::string& out, const std::vector<Item>& items, const SynthPlan& plan, Random& r)
{
    for (const Item& item : items) {
        if (item.noise) {
            out += item.bytes;
            continue;
        }
        // With shared FENDs the closing one of the previous frame also opens this one. `out` holds
        // the earlier passes too, so sharing works across the join between passes.
        if (!plan.shared_fends || out.empty() || out.back() != fend) out += fend;
        out += item.bytes;
        out += fend;
        // Adds 0 to 5 FENDs behind the closing one, which makes a run of 1 to 6.
        if (plan.fend_runs) out.append(size_t(r.below(6)), fend);
    }
}


}  // namespace

std::string synth_address(const std::string& call, int ssid, bool last)
{
    std::string a;
    // Call signs longer than six characters are cut. The shift leaves bit 0 clear, so only the
    // last byte can end the address list: S (53h) is sent as A6h.
    for (size_t i = 0; i < 6; ++i) a.push_back(char(uint8_t(i < call.size() ? call[i] : ' ') << 1));
    // For SSID 3 on the last address this gives 60h | 06h | 01h = 67h. An SSID is reduced to its
    // low four bits.
    a.push_back(char(0x60 | (ssid & 0x0F) << 1 | (last ? 1 : 0)));
    return a;
}

std::string synth_kiss_frame(const SynthFrame& frame)
{
    std::string ax25 = synth_address(frame.destination, frame.destination_ssid, false);
    // Exactly one address carries the end mark: the source when there are no repeaters, otherwise
    // the last repeater.
    ax25 += synth_address(frame.source, frame.source_ssid, frame.repeaters.empty());
    for (size_t i = 0; i < frame.repeaters.size(); ++i) {
        ax25 += synth_address(frame.repeaters[i], 0, i + 1 == frame.repeaters.size());
    }
    ax25.push_back(char(frame.control));
    ax25.push_back(char(frame.pid));
    ax25 += frame.information;
    // Escaping can lengthen the frame, so the buffer starts at the largest possible size and is
    // cut to the length kiss_encode returns.
    std::string out(kiss_frame_max_bytes(ax25.size()), '\0');
    size_t length = kiss_encode(frame.kiss_command, {reinterpret_cast<const uint8_t*>(ax25.data()), ax25.size()},
                                {reinterpret_cast<uint8_t*>(out.data()), out.size()});
    out.resize(length);
    return out;
}

std::string synth_frame_body(const SynthFrame& frame)
{
    std::string frame_bytes = synth_kiss_frame(frame);
    // Removes just the opening and closing FEND. The body stays escaped, so it can be written
    // between any FENDs without encoding it again.
    return frame_bytes.substr(1, frame_bytes.size() - 2);
}

uint8_t synth_sample(int number, int channel)
{
    struct Peak {
        int center, height, width;
    };
    static const Peak peaks[] = {{620, 120, 18}, {1480, 205, 10}, {2310, 90, 25},
                                 {3050, 160, 14}, {3890, 60, 30}, {4560, 224, 8}};
    int clipped = std::min(std::max(channel, 0), 5000);
    // The baseline falls from 40 at channel 0 to 24 at channel 5000 and, through the clipping,
    // stays at 24 beyond.
    int64_t value = 24 + 16 * (5000 - clipped) / 5000;
    for (const Peak& p : peaks) {
        // Each peak adds its full height at the center and half of it one width away: the first
        // gives 120 at channel 620 and 60 at 638. Spectrum 3 has that center at 659. Integer
        // arithmetic keeps the result the same on every host.
        int64_t d = channel - (p.center + 13 * number);
        int64_t w2 = int64_t(p.width) * p.width;
        value += p.height * w2 / (w2 + d * d);
    }
    uint32_t h = uint32_t(channel) * 2654435761u ^ uint32_t(number) * 40503u;
    // The top three bits of the hash add a ripple of 0 to 7; its unsigned multiplications wrap by
    // definition.
    value += (h >> 29);
    // The cap is needed: channel 4560 of spectrum 0 has 249 before the ripple, and a ripple of 7
    // would pass 255 and wrap to 0.
    return uint8_t(std::min<int64_t>(value, 255));
}

uint16_t synth_chunk_address(int first_block, int chunk)
{
    // A paragraph is 16 bytes, so a chunk of 128 samples spans 8 and a block of 16 chunks spans
    // 128. Chunk 3 of a range starting at block 2 is at 4000h + 100h + 18h = 4118h.
    return uint16_t(0x4000 + 128 * first_block + 8 * chunk);
}

// `samples` must point to at least 128 bytes. The block numbers take one byte each, so only their
// low eight bits are sent.
std::string synth_data_information(uint16_t address, int first_block, int end_block, const uint8_t* samples)
{
    std::string info;
    info.push_back(char(address & 0xFF));
    info.push_back(char(address >> 8));
    info.push_back(char(first_block & 0xFF));
    info.push_back(char(end_block & 0xFF));
    info.append(reinterpret_cast<const char*>(samples), synth_chunk_samples);
    return info;
}

std::string synth_chunk_information(int number, int first_block, int end_block, int chunk)
{
    uint8_t samples[synth_chunk_samples];
    // Channels count from the start of the range, not from block 0: chunk 3 begins at channel 384
    // whatever first_block is. The first block affects only the address and the range bytes.
    for (int k = 0; k < synth_chunk_samples; ++k) samples[k] = synth_sample(number, chunk * synth_chunk_samples + k);
    return synth_data_information(synth_chunk_address(first_block, chunk), first_block, end_block, samples);
}

std::string synth_header_information(int number, int first_block, int end_block)
{
    char text[200];
    snprintf(text, sizeof text,
             "\r\nSpectrum %d  blocks %d-%d  orbit 1042  exposure 12 s  gain 2  temp 18 C\r\n", number,
             first_block, end_block);
    return text;
}

// Fields not set here keep the defaults of SynthFrame, which already describe a UI frame to SPECT;
// the SSID carries the spectrum number.
SynthFrame synth_chunk_frame(int number, int first_block, int end_block, int chunk)
{
    SynthFrame f;
    f.destination_ssid = number;
    f.information = synth_chunk_information(number, first_block, end_block, chunk);
    return f;
}

SynthFrame synth_header_frame(int number, int first_block, int end_block)
{
    SynthFrame f;
    f.destination_ssid = number;
    f.information = synth_header_information(number, first_block, end_block);
    return f;
}

std::string synth_capture(const SynthPlan& plan)
{
    // One generator runs through all passes, so repeated passes differ in their random choices
    // while the whole capture still follows from the seed.
    Random r = random_from(plan.seed);
    std::string out;
    bool first = true;
    // A plan whose pass holds nothing (no header, no chunk, nothing mixed in) is not
    // repeated: it would never grow to the size asked for.
    size_t before = 0;
    // At least one pass is written even when target_bytes is 0, and passes are never cut to fit:
    // with passes of 10000 bytes and a target of 25000 the result has 30000.
    do {
        before = out.size();
        write_items(out, one_pass(plan, r, first), plan, r);
        first = false;
    } while (out.size() < plan.target_bytes && out.size() > before);
    if (plan.cut_last && !out.empty()) {
        // Drop the closing FEND (and any run behind it) and the second half of the frame.
        while (!out.empty() && out.back() == fend) out.pop_back();
        // FENDs inside a body are escaped, so the last raw one left is the opening of the final
        // frame.
        size_t opening = out.rfind(fend);
        size_t start = opening == std::string::npos ? 0 : opening;
        // If that FEND is at 100 and 200 body bytes follow, the size is 301 and becomes 100 + 100
        // + 1 = 201: the FEND and the first half of the body.
        out.resize(start + (out.size() - start) / 2 + 1);
    }
    return out;
}
