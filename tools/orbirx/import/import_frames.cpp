/*
 * Holds what the input readers share: storing frames as places in an image, checking and hashing
 * them, telling faults, and parsing times and hex. A reader passes each frame to add_frame, which
 * has check_frame test its time and size and hash its contents before it is stored. frame_bytes
 * later gets the bytes back from the image by the same decoders. The hash is taken over lower-case
 * hex text, so a frame read as hex and the same frame read as raw or KISS bytes give equal hashes.
 * Images must stay mapped or held as long as their frames are read.
 */
#include "import_frames.h"

#include "format/kiss_encode.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr size_t hand_back_bytes = 64u << 20;
constexpr size_t fault_log_limit = 64u << 10;

// Being constexpr lets hex_table be filled at compile time. Callers test the sign: a negative
// value means no hex digit.
constexpr int8_t hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int8_t>(c - 'A' + 10);
    return -1;
}

struct HexTable {
    int8_t value[256];
    constexpr HexTable() : value()
    {
        for (int c = 0; c < 256; ++c) value[c] = hex_value(static_cast<uint8_t>(c));
    }
};
constexpr HexTable hex_table;

// Two hex digits at once: the byte they stand for, or -1. Indexed by the two characters
// as they lie in memory (first | second << 8), so the pair is read with one load.
struct PairTable {
    int16_t value[65536];
    PairTable()
    {
        for (int first = 0; first < 256; ++first)
            for (int second = 0; second < 256; ++second) {
                int high = hex_table.value[first], low = hex_table.value[second];
                value[first | second << 8] = static_cast<int16_t>(high < 0 || low < 0 ? -1 : high << 4 | low);
            }
    }
};
// The table has 65536 entries and is built at the first call, so a run that decodes no hex does
// not pay for it. For "4a" the index is 6134h and the entry 4Ah.
const PairTable& pair_table()
{
    static const PairTable table;
    return table;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Reads `count` digits at `text[at]`.
bool digits(std::string_view text, size_t at, size_t count, int& value)
{
    // A refusal after this line can leave a partial number in value, so it counts only when the
    // result is true.
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The month must be 1 to 12, as it indexes the table. parse_utc tests the month before it calls
// this.
int days_in_month(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

void import_run_reset(ImportRun& run)
{
    // ImportImage has no destructor that unmaps, so the mappings must go before the assignment
    // drops their addresses. The assignment also puts messages, spool_dir_fd and own_station back
    // to their defaults.
    import_run_release(run);
    run = ImportRun{};
}

void import_run_release(ImportRun& run)
{
    for (ImportImage& image : run.images) {
        if (image.mapped) munmap(const_cast<uint8_t*>(image.mapped), image.size);
        // Clearing the pointer makes a second release harmless. The frames stay listed, but those
        // in a mapped image can no longer be read.
        image.mapped = nullptr;
    }
}

const uint8_t* image_bytes(const ImportRun& run, uint32_t index)
{
    const ImportImage& image = run.images[index];
    // For an image held in memory the pointer lasts only until owned grows, so it should be
    // fetched anew after bytes are appended.
    return image.mapped ? image.mapped : image.owned.data();
}

void reader_fault(ImportReader& reader, const std::string& where, const std::string& why)
{
    ImportRun& run = *reader.run;
    run.faults += 1;
    reader.faults += 1;
    // Both counts are raised before this test, so silent faults still reach the totals. With 13
    // faults, ten are shown and reader_finish reports 3 more.
    if (reader.faults_told >= faults_told_per_input) return;
    reader.faults_told += 1;
    std::string line = "orbirx import: " + reader.name + (where.empty() ? "" : ":" + where) + ": " + why + "\n";
    if (run.fault_log.size() < fault_log_limit) run.fault_log += line;
    if (run.messages) fputs(line.c_str(), run.messages);
}

void reader_finish(ImportReader& reader)
{
    ImportRun& run = *reader.run;
    if (reader.faults > reader.faults_told) {
        std::string line = "orbirx import: " + reader.name + ": " + std::to_string(reader.faults - reader.faults_told) +
                           " more faults passed over\n";
        if (run.fault_log.size() < fault_log_limit) run.fault_log += line;
        if (run.messages) fputs(line.c_str(), run.messages);
    }
    auto first = run.frames.begin() + static_cast<std::ptrdiff_t>(reader.first_frame);
    // Only the first and last times are compared, and only this input's frames, from first_frame
    // on, are turned round. Reversing, unlike a stable sort, also restores the order of frames
    // with equal times: 30, 20a, 20b, 10 becomes 10, 20b, 20a, 30.
    if (reader.may_be_newest_first && run.frames.end() - first >= 2 && first->time_ms > run.frames.back().time_ms)
        std::reverse(first, run.frames.end());
}

uint32_t observer_id(ImportRun& run, std::string_view name)
{
    auto found = run.observer_index.find(std::string(name));
    if (found != run.observer_index.end()) return found->second;
    // An id is the name's position in observers. The map and the vector grow together here, which
    // keeps the ids stored in frames valid.
    uint32_t id = static_cast<uint32_t>(run.observers.size());
    run.observers.emplace_back(name);
    run.observer_index.emplace(std::string(name), id);
    return id;
}

std::string time_fault(int64_t time_ms)
{
    // time_unknown is INT64_MIN and would fail the range test, so it is let through first.
    if (time_ms == time_unknown || (time_ms >= 0 && time_ms <= time_last_ms)) return "";
    return "a reception time outside the years of a pass name, 1970 to 9999 (" + std::to_string(time_ms) +
           " ms from 1970)";
}

size_t byte_order_mark(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

std::string check_frame(const uint8_t* base, ImportFrame& frame, std::vector<uint8_t>& scratch)
{
    std::string why = time_fault(frame.time_ms);
    if (!why.empty()) return why;
    // The size first, from the encoded length, so an over-long frame is never decoded.
    uint64_t size = frame.length;
    // Length alone does not condemn hex, since blanks take room: 65535 bytes with a blank between
    // each pair are 196604 characters but 131070 digits. Only texts this long pay for the count.
    if (frame.encoding == encoding_hex && size > 2 * frame_max_bytes) {
        size = 0;
        for (uint32_t i = 0; i < frame.length; ++i) size += hex_table.value[base[frame.offset + i]] >= 0;
        size /= 2;
    } else if (frame.encoding == encoding_kiss && size > frame_max_bytes) {
        // Each escape pair stands for one byte, so it takes one off the size. An FESC in last
        // place counts as itself, just as kiss_unescape treats it.
        for (uint32_t i = 0; i + 1 < frame.length; ++i)
            if (base[frame.offset + i] == FESC) size -= 1, i += 1;
    }
    if (size > frame_max_bytes) return "a frame of " + std::to_string(size) + " bytes (at most 65535)";
    std::span<const uint8_t> bytes;
    // Hex without blanks (the exports' own) is checked and hashed as it stands.
    if (frame.encoding == encoding_hex && frame.length > 0 &&
        hex_text_hash(std::string_view(reinterpret_cast<const char*>(base + frame.offset), frame.length), frame.hash))
        return "";
    // Hex that gets here is empty, has blanks or has a fault. decode_hex tells these apart and
    // supplies the reason; empty text decodes to nothing and is refused below.
    if (frame.encoding == encoding_hex) {
        size_t at = 0;
        why = decode_hex(std::string_view(reinterpret_cast<const char*>(base + frame.offset), frame.length), scratch, at);
        if (!why.empty()) return why;
        bytes = scratch;
    } else if (frame.encoding == encoding_kiss) {
        kiss_unescape(std::span<const uint8_t>(base + frame.offset, frame.length), scratch);
        bytes = scratch;
    } else {
        bytes = std::span<const uint8_t>(base + frame.offset, frame.length);
    }
    if (bytes.empty()) return "an empty frame";
    if (bytes.size() > frame_max_bytes) return "a frame of " + std::to_string(bytes.size()) + " bytes (at most 65535)";
    frame.hash = frame_hash(bytes);
    return "";
}

std::string add_frame(ImportReader& reader, int64_t time_ms, uint64_t offset, uint32_t length, FrameEncoding encoding,
                      uint32_t observer)
{
    ImportRun& run = *reader.run;
    // The hash is 0 until check_frame sets it. A refused frame is not stored, and its reason goes
    // back to the caller without being counted as a fault here.
    ImportFrame frame{time_ms, 0, offset, length, observer, reader.image, encoding};
    std::string why = check_frame(image_bytes(run, reader.image), frame, run.scratch);
    if (why.empty()) run.frames.push_back(frame);
    return why;
}

std::span<const uint8_t> frame_bytes(ImportRun& run, const ImportFrame& frame, std::vector<uint8_t>& buffer)
{
    const uint8_t* at = image_bytes(run, frame.image) + frame.offset;
    // Counts encoded bytes, which is what was read from the mapping; image_hand_back compares the
    // sum with its threshold.
    run.images[frame.image].touched_bytes += frame.length;
    if (frame.encoding == encoding_raw) return std::span<const uint8_t>(at, frame.length);
    if (frame.encoding == encoding_kiss) {
        kiss_unescape(std::span<const uint8_t>(at, frame.length), buffer);
    } else {
        // A frame stored by add_frame has already passed the same decoding, so neither the reason
        // nor the offset is looked at. The view returned lasts until the buffer is next changed.
        size_t ignored = 0;
        decode_hex(std::string_view(reinterpret_cast<const char*>(at), frame.length), buffer, ignored);
    }
    return buffer;
}

void image_read_to(ImportRun& run, uint32_t index, size_t offset)
{
    ImportImage& image = run.images[index];
    if (!image.mapped || offset < image.released_to + hand_back_bytes) return;
    size_t page = 4096;
    size_t from = image.released_to / page * page;
    // Rounding down keeps the page that holds offset, which the reader is still in. An offset of
    // 67113864 gives 67112960. The start is rounded as well because madvise wants a page boundary.
    size_t to = offset / page * page;
    madvise(const_cast<uint8_t*>(image.mapped) + from, to - from, MADV_DONTNEED);
    image.released_to = to;
}

void image_hand_back(ImportRun& run, uint32_t index, bool now)
{
    ImportImage& image = run.images[index];
    // An image held in memory has no pages to give back, and dropping them would lose its only
    // copy. With now set, the threshold is skipped.
    if (!image.mapped || (!now && image.touched_bytes < hand_back_bytes)) return;
    // The mapping is private and read-only: dropping its pages loses nothing, the next
    // read takes them from the page cache again.
    madvise(const_cast<uint8_t*>(image.mapped), image.size, MADV_DONTNEED);
    image.touched_bytes = 0;
}

int64_t utc_ms(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date (the era arithmetic keeps every
    // division on non-negative numbers).
    int y = month <= 2 ? year - 1 : year;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    // March 1 gives day 0 and January 1 gives (153 * 10 + 2) / 5 = 306.
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4, yoe 369 and doe 135080; 584388 + 135080 - 719468 is day 0.
    int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60000 + static_cast<int64_t>(second) * 1000;
}

size_t parse_utc(std::string_view text, int64_t& time_ms, bool dashed)
{
    int year, month, day, hour, minute, second;
    // The length test comes before any single character is looked at, so every fixed position up
    // to 18 exists.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day))
        return 0;
    char t = text[10];
    if (t != 'T' && t != 't' && t != ' ') return 0;
    char colon = dashed ? '-' : ':';
    if (!digits(text, 11, 2, hour) || text[13] != colon || !digits(text, 14, 2, minute) || text[16] != colon ||
        !digits(text, 17, 2, second))
        return 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return 0;
    size_t at = 19;
    int64_t fraction_ms = 0;
    if (at < text.size() && text[at] == '.') {
        size_t start = ++at;
        int64_t scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction_ms += (text[at] - '0') * scale;
            // The scale runs 100, 10, 1, 0, so digits past the third are read but add nothing:
            // .1239 gives 123 ms, cut off and not rounded.
            scale /= 10;
            ++at;
        }
        if (at == start) return 0;
    }
    int64_t offset_ms = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-') && !dashed) {
        int oh, om;
        size_t minutes_at = text.size() > at + 3 && text[at + 3] == ':' ? at + 4 : at + 3;
        if (!digits(text, at + 1, 2, oh) || !digits(text, minutes_at, 2, om) || oh > 23 || om > 59) return 0;
        // Local time ahead of UTC has a positive offset, which is subtracted below: 14:00:00+02:00
        // is 12:00:00 UTC.
        offset_ms = (oh * 60 + om) * 60000LL * (text[at] == '+' ? 1 : -1);
        at = minutes_at + 2;
    }
    if (second == 60) {
        // A leap second is the last instant of the second before it (23:59:59.999 UTC),
        // so its frames stay in the day and the order they were received in; it is one
        // only where it falls at the end of a UTC day.
        time_ms = utc_ms(year, month, day, hour, minute, 59) + 999 - offset_ms;
        // Adding a day before the second remainder handles times before 1970:
        // 1970-01-01T00:59:60+01:00 comes to -1 ms, which maps to 86399999 and is accepted.
        // 12:00:60Z is refused although time_ms has been set, so callers must go by the count
        // returned.
        return (time_ms % 86400000 + 86400000) % 86400000 == 86399999 ? at : 0;
    }
    time_ms = utc_ms(year, month, day, hour, minute, second) + fraction_ms - offset_ms;
    return at;
}

namespace {

std::string hex_fault(const uint8_t* p, size_t n, size_t i, size_t& at)
{
    at = i;
    if (hex_table.value[p[i]] >= 0) {
        size_t count = 0;
        for (size_t k = 0; k < n; ++k) count += hex_table.value[p[k]] >= 0;
        return "an odd number of hex digits (" + std::to_string(count) + ")";
    }
    // Characters outside printable ASCII are shown as '?', which keeps control bytes out of the
    // message. The column counts from 1, while at counts from 0.
    return std::string("'") + static_cast<char>(p[i] >= 0x20 && p[i] < 0x7f ? p[i] : '?') +
           "' is not a hex digit (column " + std::to_string(i + 1) + ")";
}

}  // namespace

std::string decode_hex(std::string_view text, std::vector<uint8_t>& out, size_t& at)
{
    size_t n = text.size();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    // Two characters make at most one byte, so n / 2 is room enough for the loops to write without
    // checks. Blanks make the result shorter, and the end trims it.
    out.resize(n / 2);
    uint8_t* o = out.data();
    size_t i = 0;
    // Digits without blanks: one look-up a byte, the fault tested once every eight bytes.
    const int16_t* pairs = pair_table().value;
    while (i + 16 <= n) {
        int bad = 0;
        for (int k = 0; k < 8; ++k) {
            int v = pairs[p[i + 2 * k] | p[i + 2 * k + 1] << 8];
            bad |= v;
            o[k] = static_cast<uint8_t>(v);
        }
        // Any -1 among the eight makes bad negative. Neither o nor i has moved then, so the loops
        // below take the same characters again and overwrite these bytes.
        if (bad < 0) break;
        o += 8;
        i += 16;
    }
    while (i + 1 < n) {
        int v = pairs[p[i] | p[i + 1] << 8];
        if (v < 0) break;
        *o++ = static_cast<uint8_t>(v);
        i += 2;
    }
    // Takes over at the first blank or fault and goes on to the end. For "4A 6F" the loop above
    // yields 4Ah and stops at the blank; this one skips it and yields 6Fh.
    while (i < n) {
        if (is_blank(p[i])) {
            ++i;
            continue;
        }
        if (hex_table.value[p[i]] < 0) return hex_fault(p, n, i, at);
        if (i + 1 >= n || is_blank(p[i + 1])) return hex_fault(p, n, i, at);
        if (hex_table.value[p[i + 1]] < 0) return hex_fault(p, n, i + 1, at);
        *o++ = static_cast<uint8_t>(hex_table.value[p[i]] << 4 | hex_table.value[p[i + 1]]);
        i += 2;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return "";
}

void kiss_unescape(std::span<const uint8_t> escaped, std::vector<uint8_t>& out)
{
    out.clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        uint8_t b = escaped[i];
        // An FESC as the last byte has nothing to escape and is kept. After an FESC, a byte other
        // than TFEND or TFESC is kept and the FESC dropped.
        if (b == FESC && i + 1 < escaped.size()) {
            uint8_t next = escaped[++i];
            out.push_back(next == TFEND ? FEND : next == TFESC ? FESC : next);
        } else {
            out.push_back(b);
        }
    }
}

namespace {

// The hash of a frame is that of its bytes written as lower-case hex, so a frame given
// as hex text is hashed from its text (case folded) without being decoded, and the same
// frame read as bytes hashes alike. Sixteen characters (eight bytes) at a time, the last
// ones padded with zero bytes.
struct HashState {
    uint64_t h;
    void mix(uint64_t first, uint64_t second)
    {
        // Multiplication carries only upwards, so the shifts by 32 here and by 29 in end() bring
        // the high bits back down.
        h = (h ^ first) * 0xFF51AFD7ED558CCDull;
        h = (h ^ second ^ h >> 32) * 0xC4CEB9FE1A85EC53ull;
    }
    uint64_t end() const { return h ^ h >> 29; }
};

struct HexPairs {
    uint16_t text[256];  // a byte as two lower-case hex digits, as they lie in memory
    constexpr HexPairs() : text()
    {
        constexpr char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b)
            text[b] = static_cast<uint16_t>(digits[b >> 4] | digits[b & 15] << 8);
    }
};
constexpr HexPairs hex_pairs;

uint64_t load_text(const uint8_t* p, size_t n)
{
    // Starting from zero leaves the missing bytes of a short piece zero, and memcpy allows any
    // alignment.
    uint64_t word = 0;
    memcpy(&word, p, n < 8 ? n : 8);
    return word;
}

// True when the eight characters of `word` are all hex digits.
bool hex_word(uint64_t word)
{
    constexpr uint64_t high = 0x8080808080808080ull;
    if (word & high) return false;
    // Each byte is below 80h and each constant too: no carry crosses a byte.
    uint64_t lower = word | 0x2020202020202020ull;
    // Adding 50h sets the top bit from '0' (30h) up, adding 46h from ':' (3Ah) up, so only '0' to
    // '9' have the first without the second. The letter line does the same for 'a' to 'f' after
    // folding case.
    uint64_t digit = (word + 0x5050505050505050ull) & ~(word + 0x4646464646464646ull) & high;
    uint64_t letter = (lower + 0x1F1F1F1F1F1F1F1Full) & ~(lower + 0x1919191919191919ull) & high;
    return (digit | letter) == high;
}

}  // namespace

uint64_t frame_hash(std::span<const uint8_t> bytes)
{
    // The byte count goes into the seed. hex_text_hash must use the same seed, blocks and padding,
    // or copies in different encodings would no longer match.
    HashState state{0x9E3779B97F4A7C15ull ^ bytes.size()};
    uint8_t text[16];
    for (size_t i = 0; i < bytes.size(); i += 8) {
        size_t n = bytes.size() - i < 8 ? bytes.size() - i : 8;
        memset(text, 0, sizeof text);
        for (size_t k = 0; k < n; ++k) memcpy(text + 2 * k, &hex_pairs.text[bytes[i + k]], 2);
        state.mix(load_text(text, 8), load_text(text + 8, 8));
    }
    return state.end();
}

bool hex_text_hash(std::string_view text, uint64_t& hash)
{
    size_t n = text.size();
    if (n % 2 != 0) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    HashState state{0x9E3779B97F4A7C15ull ^ n / 2};
    constexpr uint64_t fold = 0x2020202020202020ull;
    for (size_t i = 0; i < n; i += 16) {
        size_t left = n - i;
        uint64_t first = load_text(p + i, left), second = left > 8 ? load_text(p + i + 8, left - 8) : 0;
        // The padding's zero bytes are no hex digits: pad them with '0's for the check.
        uint64_t pad_first = left >= 8 ? 0 : ~0ull << (8 * left);
        uint64_t pad_second = left >= 16 ? 0 : left <= 8 ? ~0ull : ~0ull << (8 * (left - 8));
        if (!hex_word(first | (pad_first & 0x3030303030303030ull)) ||
            !hex_word(second | (pad_second & 0x3030303030303030ull)))
            return false;
        // Setting 20h turns 'A' into 'a' and leaves the digits as they are. It would also turn the
        // padding into blanks, so that is cleared back to the zeros frame_hash mixes in.
        state.mix((first | fold) & ~pad_first, (second | fold) & ~pad_second);
    }
    hash = state.end();
    return true;
}
