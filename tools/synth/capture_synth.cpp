// Building KISS captures: exact frames from their fields, spectrometer information from
// the sample formula, and whole captures from a plan. Randomness is a private xorshift
// generator seeded by the plan, so the output is the same on every host and library.
#include "capture_synth.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "format/kiss_encode.h"
#include "shared/gnu_options.h"

namespace {

constexpr char fend = char(FEND);

struct Random {
    uint64_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    int below(int bound) { return bound > 0 ? int(next() % uint32_t(bound)) : 0; }
    bool percent(int chance) { return below(100) < chance; }
};

Random random_from(uint32_t seed)
{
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
        if (c == fend && !allow_fend) continue;
        bytes.push_back(c);
    }
    return bytes;
}

// Frames to call signs the tool must pass over, near misses of SPECT included.
const char* const foreign_calls[] = {"CQ", "BEACON", "SPECU", "SPECTR", "TLM", "APRS", "PHOTOS"};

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
        f.kiss_command = uint8_t((port < 12 ? port : port + 1) << 4);
    }
    for (int i = 0; i < plan.repeaters && i < 8; ++i) f.repeaters.push_back("RELAY" + std::to_string(i + 1));
}

// The spectrometer frames of one spectrum in the order the plan asks for.
std::vector<SynthFrame> spectrum_frames(const SynthPlan& plan, int number, Random& r)
{
    std::vector<SynthFrame> frames;
    int chunks = (plan.end_block - plan.first_block) * synth_chunks_per_block;
    for (int c = 0; c < chunks; ++c) {
        bool listed = std::find(plan.missing_chunks.begin(), plan.missing_chunks.end(), c) != plan.missing_chunks.end();
        if (listed || r.percent(plan.missing_percent)) continue;
        frames.push_back(synth_chunk_frame(number, plan.first_block, plan.end_block, c));
        if (plan.random_samples) {
            Random own = random_from(plan.seed ^ uint32_t(number << 24 | c << 8 | 0x5A));
            std::string samples = random_bytes(plan.same_samples ? own : r, synth_chunk_samples, true);
            frames.back().information.replace(4, synth_chunk_samples, samples);
        }
        if (r.percent(plan.repeat_percent)) frames.push_back(frames.back());
    }
    if (plan.shuffle) {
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
    size_t room = base_count >= protect ? base_count - protect : 0;
    extras.push_back({std::min(protect + size_t(r.below(int(room + 1))), base_count), std::move(item)});
}

std::vector<Item> merge(std::vector<Item>& base, std::vector<Extra>& extras)
{
    std::stable_sort(extras.begin(), extras.end(), [](const Extra& a, const Extra& b) { return a.position < b.position; });
    std::vector<Item> items;
    items.reserve(base.size() + extras.size());
    size_t next = 0;
    for (size_t i = 0; i <= base.size(); ++i) {
        while (next < extras.size() && extras[next].position == i) items.push_back(std::move(extras[next++].item));
        if (i < base.size()) items.push_back(std::move(base[i]));
    }
    return items;
}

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
    size_t protect_data = std::min(items.size(), size_t(plan.header ? 2 : 1));
    for (int other : plan.other_numbers) {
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
        if (i % 2) f.pid = 0xCF;
        else f.control = 0x10;
        decorate(f, plan, r);
        mix_in(extras, items.size(), {synth_frame_body(f), false}, protect_data, r);
    }
    for (int i = 0; i < plan.photo_frames; ++i) {
        SynthFrame f;
        f.destination = "PHOTO";
        f.destination_ssid = plan.photo_number;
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
    for (int i = leading_noise ? 1 : 0; i < plan.noise_stretches; ++i) {
        mix_in(extras, items.size(), {random_bytes(r, plan.noise_bytes, false), true}, 0, r);
    }
    std::vector<Item> all = merge(items, extras);
    if (leading_noise && plan.noise_stretches > 0) {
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
        if (!plan.shared_fends || out.empty() || out.back() != fend) out += fend;
        out += item.bytes;
        out += fend;
        if (plan.fend_runs) out.append(size_t(r.below(6)), fend);
    }
}


}  // namespace

std::string synth_address(const std::string& call, int ssid, bool last)
{
    std::string a;
    for (size_t i = 0; i < 6; ++i) a.push_back(char(uint8_t(i < call.size() ? call[i] : ' ') << 1));
    a.push_back(char(0x60 | (ssid & 0x0F) << 1 | (last ? 1 : 0)));
    return a;
}

std::string synth_kiss_frame(const SynthFrame& frame)
{
    std::string ax25 = synth_address(frame.destination, frame.destination_ssid, false);
    ax25 += synth_address(frame.source, frame.source_ssid, frame.repeaters.empty());
    for (size_t i = 0; i < frame.repeaters.size(); ++i) {
        ax25 += synth_address(frame.repeaters[i], 0, i + 1 == frame.repeaters.size());
    }
    ax25.push_back(char(frame.control));
    ax25.push_back(char(frame.pid));
    ax25 += frame.information;
    std::string out(kiss_frame_max_bytes(ax25.size()), '\0');
    size_t length = kiss_encode(frame.kiss_command, {reinterpret_cast<const uint8_t*>(ax25.data()), ax25.size()},
                                {reinterpret_cast<uint8_t*>(out.data()), out.size()});
    out.resize(length);
    return out;
}

std::string synth_frame_body(const SynthFrame& frame)
{
    std::string frame_bytes = synth_kiss_frame(frame);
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
    int64_t value = 24 + 16 * (5000 - clipped) / 5000;
    for (const Peak& p : peaks) {
        int64_t d = channel - (p.center + 13 * number);
        int64_t w2 = int64_t(p.width) * p.width;
        value += p.height * w2 / (w2 + d * d);
    }
    uint32_t h = uint32_t(channel) * 2654435761u ^ uint32_t(number) * 40503u;
    value += (h >> 29);
    return uint8_t(std::min<int64_t>(value, 255));
}

uint16_t synth_chunk_address(int first_block, int chunk)
{
    return uint16_t(0x4000 + 128 * first_block + 8 * chunk);
}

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
    Random r = random_from(plan.seed);
    std::string out;
    bool first = true;
    // A plan whose pass holds nothing (no header, no chunk, nothing mixed in) is not
    // repeated: it would never grow to the size asked for.
    size_t before = 0;
    do {
        before = out.size();
        write_items(out, one_pass(plan, r, first), plan, r);
        first = false;
    } while (out.size() < plan.target_bytes && out.size() > before);
    if (plan.cut_last && !out.empty()) {
        // Drop the closing FEND (and any run behind it) and the second half of the frame.
        while (!out.empty() && out.back() == fend) out.pop_back();
        size_t opening = out.rfind(fend);
        size_t start = opening == std::string::npos ? 0 : opening;
        out.resize(start + (out.size() - start) / 2 + 1);
    }
    return out;
}

namespace {

// orbisynth's options. Long ones have codes from 256 on, so that optopt tells a long
// option from the short -f and -h.
enum SynthOption {
    o_seed = 256, o_spectrum, o_blocks, o_no_header, o_shuffle, o_missing, o_drop, o_repeat, o_random_samples,
    o_same_samples, o_headers, o_other, o_photo, o_photo_number, o_foreign, o_noise, o_noise_bytes, o_fend_runs,
    o_shared_fends, o_ports, o_repeaters, o_bad, o_long, o_long_bytes, o_cut, o_size, o_file, o_help, o_version,
};

const option synth_options[] = {
    {"seed", required_argument, nullptr, o_seed},
    {"spectrum", required_argument, nullptr, o_spectrum},
    {"blocks", required_argument, nullptr, o_blocks},
    {"no-header", no_argument, nullptr, o_no_header},
    {"shuffle", no_argument, nullptr, o_shuffle},
    {"missing", required_argument, nullptr, o_missing},
    {"drop", required_argument, nullptr, o_drop},
    {"repeat", required_argument, nullptr, o_repeat},
    {"random-samples", no_argument, nullptr, o_random_samples},
    {"same-samples", no_argument, nullptr, o_same_samples},
    {"headers", required_argument, nullptr, o_headers},
    {"other", required_argument, nullptr, o_other},
    {"photo", required_argument, nullptr, o_photo},
    {"photo-number", required_argument, nullptr, o_photo_number},
    {"foreign", required_argument, nullptr, o_foreign},
    {"noise", required_argument, nullptr, o_noise},
    {"noise-bytes", required_argument, nullptr, o_noise_bytes},
    {"fend-runs", no_argument, nullptr, o_fend_runs},
    {"shared-fends", no_argument, nullptr, o_shared_fends},
    {"ports", no_argument, nullptr, o_ports},
    {"repeaters", required_argument, nullptr, o_repeaters},
    {"bad", required_argument, nullptr, o_bad},
    {"long", required_argument, nullptr, o_long},
    {"long-bytes", required_argument, nullptr, o_long_bytes},
    {"cut", no_argument, nullptr, o_cut},
    {"size", required_argument, nullptr, o_size},
    {"file", required_argument, nullptr, o_file},
    {"help", no_argument, nullptr, o_help},
    {"version", no_argument, nullptr, o_version},
    {nullptr, 0, nullptr, 0},
};

// Option files may name option files, but not for ever (a file that names itself).
constexpr int max_option_files = 16;

// A whole number written in decimal digits, from `low` to `high`.
bool decimal(const char* text, uint64_t low, uint64_t high, uint64_t& value)
{
    value = 0;
    if (*text == '\0') return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + uint64_t(*c - '0');
        if (value > high) return false;
    }
    return value >= low;
}

// BYTES, or a number of KiB or MiB with a K or M behind it (1.5M allowed); at most 4e9.
bool capture_size(const char* text, uint64_t& bytes)
{
    std::string whole = text, fraction;
    uint64_t unit = 1;
    if (!whole.empty() && (whole.back() == 'K' || whole.back() == 'k')) unit = 1024;
    if (!whole.empty() && (whole.back() == 'M' || whole.back() == 'm')) unit = 1024 * 1024;
    if (unit != 1) whole.pop_back();
    size_t point = whole.find('.');
    if (point != std::string::npos) {
        fraction = whole.substr(point + 1);
        whole.resize(point);
        if (fraction.empty()) return false;
    }
    uint64_t integer = 0, tenths = 0;
    constexpr uint64_t most = 4000000000ull;
    if (!decimal(whole.c_str(), 0, most, integer) || (!fraction.empty() && !decimal(fraction.c_str(), 0, most, tenths)))
        return false;
    double value = (double(integer) + (fraction.empty() ? 0.0 : double(tenths) / pow(10.0, double(fraction.size())))) *
                   double(unit);
    if (value > double(most)) return false;
    bytes = uint64_t(value);
    return true;
}

// FIRST:END, each 0 to 255, FIRST not above END.
bool block_range(const char* text, int& first, int& end, std::string& error)
{
    const char* colon = strchr(text, ':');
    uint64_t f = 0, e = 0;
    if (!colon || !decimal(std::string(text, colon).c_str(), 0, 255, f) || !decimal(colon + 1, 0, 255, e)) {
        error = std::string("--blocks takes FIRST:END, each 0 to 255, not ") + text;
        return false;
    }
    if (f > e) {
        error = std::string("--blocks ") + text + ": the first block comes after the end block (END is exclusive: " +
                std::to_string(f) + ":" + std::to_string(f + 1) + " is one block)";
        return false;
    }
    first = int(f);
    end = int(e);
    return true;
}

// What no single option shows wrong: a chunk dropped that the range does not hold.
bool plan_makes_sense(const SynthPlan& plan, std::string& error)
{
    int chunks = (plan.end_block - plan.first_block) * synth_chunks_per_block;
    for (int chunk : plan.missing_chunks)
        if (chunk >= chunks) {
            error = "--drop " + std::to_string(chunk) + ": blocks " + std::to_string(plan.first_block) + ":" +
                    std::to_string(plan.end_block) +
                    (chunks ? " hold chunks 0 to " + std::to_string(chunks - 1) : std::string(" hold no chunk"));
            return false;
        }
    return true;
}

// The words of an option file: # starts a comment that runs to the line's end.
bool option_file_words(const char* path, std::vector<std::string>& words, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read the option file ") + path + ": " + strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream line_words(line.substr(0, line.find('#')));
        for (std::string w; line_words >> w;) words.push_back(w);
    }
    if (in.bad()) {
        error = std::string("cannot read the option file ") + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

int parse_words(const std::vector<std::string>& words, SynthPlan& plan, std::string& output, std::string& error,
                int files_read)
{
    // getopt_long takes the words in place and may change them: a copy, with a program name.
    std::vector<std::string> copy = words;
    std::vector<char*> argv{const_cast<char*>("orbisynth")};
    for (std::string& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = int(argv.size()) - 1;
    auto take_output = [&](const char* name) {
        if (!output.empty()) {
            error = "one OUTPUT only: " + output + " and " + name;
            return false;
        }
        output = name;
        if (output.empty()) error = "OUTPUT is an empty name";
        return !output.empty();
    };
    // "-" first: the OUTPUT comes back in its place among the options, and "--" ends the
    // options with optind just behind it; ':' tells a missing value from an unknown
    // option. optind 0 starts afresh.
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv.data(), "-:hf:", synth_options, nullptr)) != -1;) {
        uint64_t v = 0;
        // A number option's value, from `low` to `high`, into `v`.
        auto number = [&](uint64_t low, uint64_t high) {
            if (decimal(optarg, low, high, v)) return true;
            const option* o = synth_options;
            while (o->val != c) ++o;
            error = std::string("--") + o->name + " takes a whole number from " +
                    std::to_string(low) + " to " + std::to_string(high) + ", not " + (*optarg ? optarg : "nothing");
            return false;
        };
        switch (c) {
        case 1:
            if (!take_output(optarg)) return synth_refused;
            break;
        case 'h':
        case o_help:
            return synth_help;
        case o_version:
            return synth_version;
        case 'f':
        case o_file: {
            // The file's words stand in for the option, before the rest of the line, so
            // that later options still override them.
            if (files_read >= max_option_files) {
                error = "more than " + std::to_string(max_option_files) + " option files (does one name itself?)";
                return synth_refused;
            }
            std::vector<std::string> rest;
            if (!option_file_words(optarg, rest, error)) return synth_refused;
            rest.insert(rest.end(), words.begin() + (optind - 1), words.end());
            return parse_words(rest, plan, output, error, files_read + 1);
        }
        case o_seed:
            if (!number(0, 0xFFFFFFFFu)) return synth_refused;
            plan.seed = uint32_t(v);
            break;
        case o_spectrum:
            if (!number(0, 15)) return synth_refused;
            plan.number = int(v);
            break;
        case o_blocks:
            if (!block_range(optarg, plan.first_block, plan.end_block, error)) return synth_refused;
            break;
        case o_no_header:
            plan.header = false;
            break;
        case o_shuffle:
            plan.shuffle = true;
            break;
        case o_missing:
            if (!number(0, 100)) return synth_refused;
            plan.missing_percent = int(v);
            break;
        case o_drop:
            if (!number(0, 4095)) return synth_refused;
            plan.missing_chunks.push_back(int(v));
            break;
        case o_repeat:
            if (!number(0, 100)) return synth_refused;
            plan.repeat_percent = int(v);
            break;
        case o_random_samples:
            plan.random_samples = true;
            break;
        case o_same_samples:
            plan.random_samples = plan.same_samples = true;
            break;
        case o_headers:
            if (!number(0, 100000)) return synth_refused;
            plan.extra_headers = int(v);
            break;
        case o_other:
            if (!number(0, 15)) return synth_refused;
            plan.other_numbers.push_back(int(v));
            break;
        case o_photo:
            if (!number(0, 100000)) return synth_refused;
            plan.photo_frames = int(v);
            break;
        case o_photo_number:
            if (!number(0, 15)) return synth_refused;
            plan.photo_number = int(v);
            break;
        case o_foreign:
            if (!number(0, 100000)) return synth_refused;
            plan.foreign_frames = int(v);
            break;
        case o_noise:
            if (!number(0, 100000)) return synth_refused;
            plan.noise_stretches = int(v);
            break;
        case o_noise_bytes:
            if (!number(1, 100000)) return synth_refused;
            plan.noise_bytes = int(v);
            break;
        case o_fend_runs:
            plan.fend_runs = true;
            break;
        case o_shared_fends:
            plan.shared_fends = true;
            break;
        case o_ports:
            plan.random_ports = true;
            break;
        case o_repeaters:
            if (!number(0, 8)) return synth_refused;
            plan.repeaters = int(v);
            break;
        case o_bad:
            if (!number(0, 100000)) return synth_refused;
            plan.bad_frames = int(v);
            break;
        case o_long:
            if (!number(0, 100000)) return synth_refused;
            plan.long_frames = int(v);
            break;
        case o_long_bytes:
            if (!number(1, 100000)) return synth_refused;
            plan.long_frame_bytes = int(v);
            break;
        case o_cut:
            plan.cut_last = true;
            break;
        case o_size:
            if (!capture_size(optarg, plan.target_bytes)) {
                error = std::string("--size takes BYTES, or a number with K or M behind it, up to 4000000000 bytes, not ") +
                        (*optarg ? optarg : "nothing");
                return synth_refused;
            }
            break;
        default:
            error = gnu_option_error(c, argv[optind - 1], synth_options);
            return synth_refused;
        }
    }
    // After "--", every word is the OUTPUT.
    for (int i = optind; i < argc; ++i)
        if (!take_output(argv[i])) return synth_refused;
    return plan_makes_sense(plan, error) ? synth_run : synth_refused;
}

}  // namespace

int synth_parse_options(const std::vector<std::string>& arguments, SynthPlan& plan, std::string& output,
                        std::string& error)
{
    return parse_words(arguments, plan, output, error, 0);
}
