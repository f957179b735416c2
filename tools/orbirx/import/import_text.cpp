// The line-based forms: the network's CSV export and plain hex. Lines end with LF or
// CR LF; blank lines are passed over, and so is a first line that names the columns.
#include <cstring>

#include "import_readers.h"

namespace {

struct Line {
    size_t begin;     // offset of its first character in the image
    size_t end;       // offset after its last (line end not included)
    uint64_t number;  // 1 for the first line
};

// Steps through the lines of an image.
struct LineWalker {
    const char* bytes;
    size_t size;
    size_t at = 0;
    uint64_t number = 0;

    bool next(Line& line)
    {
        if (at >= size) return false;
        const void* lf = memchr(bytes + at, '\n', size - at);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes) : size;
        line.begin = at;
        line.end = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
        line.number = ++number;
        at = end + 1;
        return true;
    }
};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool has_digit(std::string_view text)
{
    for (char c : text)
        if (c >= '0' && c <= '9') return true;
    return false;
}

bool non_hex_letter(char c) { return (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z'); }

std::string line_where(const Line& line) { return std::to_string(line.number); }

// The frame of the field [begin, end) of the image, checked and added.
void add_hex_field(ImportReader& reader, const Line& line, size_t begin, size_t end, int64_t time_ms, uint32_t observer)
{
    const char* bytes = reinterpret_cast<const char*>(image_bytes(*reader.run, reader.image));
    while (begin < end && blank(bytes[begin])) ++begin;
    while (end > begin && blank(bytes[end - 1])) --end;
    if (begin == end) {
        reader_fault(reader, line_where(line), "no frame after the time");
        return;
    }
    std::string why = add_frame(reader, time_ms, begin, static_cast<uint32_t>(end - begin), encoding_hex, observer);
    if (!why.empty()) reader_fault(reader, line_where(line), why);
}

// Observers repeat from line to line: the last one is remembered with its index.
struct ObserverCache {
    std::string name;
    uint32_t id = UINT32_MAX;
};

uint32_t cached_observer(ImportReader& reader, ObserverCache& cache, std::string_view name)
{
    if (name.empty()) return reader.default_observer;
    if (cache.id != UINT32_MAX && cache.name == name) return cache.id;
    cache.name.assign(name);
    cache.id = observer_id(*reader.run, name);
    return cache.id;
}

}  // namespace

void read_csv(ImportReader& reader)
{
    const ImportImage& image = reader.run->images[reader.image];
    const char* bytes = reinterpret_cast<const char*>(image_bytes(*reader.run, reader.image));
    LineWalker lines{bytes, image.size};
    Line line;
    ObserverCache cache;
    bool any = false;
    while (lines.next(line)) {
        std::string_view text(bytes + line.begin, line.end - line.begin);
        if (trim(text).empty()) continue;
        size_t bar = text.find('|');
        std::string_view time_field = trim(text.substr(0, bar == std::string_view::npos ? text.size() : bar));
        if (line.number == 1 && !has_digit(time_field)) continue;  // a header naming the columns
        if (bar == std::string_view::npos) {
            reader_fault(reader, line_where(line), "no '|' after the time");
            continue;
        }
        int64_t time_ms = 0;
        size_t taken = parse_utc(time_field, time_ms);
        if (taken == 0 || taken != time_field.size()) {
            reader_fault(reader, line_where(line),
                         "the time \"" + std::string(time_field.substr(0, 40)) + "\" does not parse (YYYY-MM-DD HH:MM:SS)");
            continue;
        }
        size_t hex_begin = line.begin + bar + 1;
        size_t next_bar = text.find('|', bar + 1);
        size_t hex_end = next_bar == std::string_view::npos ? line.end : line.begin + next_bar;
        std::string_view observer;
        if (next_bar != std::string_view::npos) observer = trim(text.substr(text.rfind('|') + 1));
        add_hex_field(reader, line, hex_begin, hex_end, time_ms, cached_observer(reader, cache, observer));
        any = true;
        image_hand_back(*reader.run, reader.image);
    }
    if (!any && reader.faults == 0) reader_fault(reader, "", "holds no frame");
}

void read_hex(ImportReader& reader)
{
    ImportRun& run = *reader.run;
    const ImportImage& image = run.images[reader.image];
    const char* bytes = reinterpret_cast<const char*>(image_bytes(run, reader.image));
    LineWalker lines{bytes, image.size};
    Line line;
    size_t first = run.frames.size();
    int64_t last_time = time_unknown;
    int64_t first_time = time_unknown;
    while (lines.next(line)) {
        std::string_view text = trim(std::string_view(bytes + line.begin, line.end - line.begin));
        if (text.empty() || text[0] == '#') continue;
        size_t begin = static_cast<size_t>(text.data() - bytes);
        int64_t time_ms = time_unknown;
        if (text.size() > 4 && text[4] == '-') {
            size_t taken = parse_utc(text, time_ms);
            if (taken == 0) {
                reader_fault(reader, line_where(line),
                             "the time \"" + std::string(text.substr(0, std::min<size_t>(text.size(), 24))) +
                                 "\" does not parse (YYYY-MM-DD HH:MM:SS)");
                continue;
            }
            size_t after = taken;
            while (after < text.size() && (blank(text[after]) || text[after] == ',' || text[after] == ';' || text[after] == '|'))
                ++after;
            if (after == taken) {
                reader_fault(reader, line_where(line), "no blank, comma or '|' after the time");
                continue;
            }
            begin += after;
            last_time = time_ms;
            if (first_time == time_unknown) first_time = time_ms;
        } else if (line.number == 1 && (!has_digit(text) || non_hex_letter(text[0]))) {
            continue;  // a header naming the columns
        } else {
            time_ms = last_time;
        }
        add_hex_field(reader, line, begin, static_cast<size_t>(text.data() - bytes) + text.size(), time_ms,
                      reader.default_observer);
        image_hand_back(run, reader.image);
    }
    // A line without a time was received after the line above it; lines before the first
    // time take that one, and a file without any time takes its modification time.
    int64_t fill = first_time != time_unknown ? first_time : reader.modified_ms;
    for (size_t i = first; i < run.frames.size(); ++i)
        if (run.frames[i].time_ms == time_unknown) run.frames[i].time_ms = fill;
    if (run.frames.size() == first && reader.faults == 0) reader_fault(reader, "", "holds no frame");
}
