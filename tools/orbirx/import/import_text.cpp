// The line-based forms: the network's CSV export and plain hex. Lines end with LF or
// CR LF; blank lines are passed over, and so is a first line that names the columns.
#include <algorithm>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <thread>

#include "import_readers.h"

namespace {

constexpr size_t csv_piece_bytes = 16u << 20;    // an export smaller than this is one piece
constexpr size_t max_threads = 8;
constexpr size_t hand_back_piece_bytes = 16u << 20;
// No line of a frame is longer (the longest frame's hex with a blank between its bytes,
// a time, an observer): a longer one is refused without being looked into.
constexpr size_t max_line_bytes = 1u << 20;

std::string long_line(size_t bytes)
{
    return "a line of " + std::to_string(bytes) + " bytes, longer than any frame's (at most 1 MiB)";
}

struct Line {
    size_t begin;     // offset of its first character in the image
    size_t end;       // offset after its last (line end not included)
    uint64_t number;  // 1 for the first line
};

// The offset of the first LF at or after `from`, or `size`. The pages of a mapping that
// are gone through are handed back behind, piece by piece, when the search runs long.
size_t find_line_end(const char* bytes, size_t from, size_t size, const uint8_t* mapping)
{
    for (size_t at = from; at < size;) {
        size_t span = std::min(size - at, hand_back_piece_bytes);
        if (const void* lf = memchr(bytes + at, '\n', span)) return static_cast<size_t>(static_cast<const char*>(lf) - bytes);
        at += span;
        size_t to = (at - 4096) / 4096 * 4096, back = from / 4096 * 4096 + 4096;
        if (mapping && at - from > hand_back_piece_bytes && to > back)
            madvise(const_cast<uint8_t*>(mapping) + back, to - back, MADV_DONTNEED);
    }
    return size;
}

// Steps through the lines of an image. A mapped image's pages are handed back behind a
// line that runs on for more than a piece, while its end is looked for, so even one line
// the size of the input never stands whole in memory.
struct LineWalker {
    const char* bytes;
    size_t size;
    size_t at = 0;
    uint64_t number = 0;
    const uint8_t* mapping = nullptr;  // the image's mapping, or null
    size_t released = 0;               // its pages before this were handed back

    void release_to(size_t offset)
    {
        size_t from = released / 4096 * 4096, to = offset / 4096 * 4096;
        if (!mapping || to <= from) return;
        madvise(const_cast<uint8_t*>(mapping) + from, to - from, MADV_DONTNEED);
        released = to;
    }

    bool next(Line& line)
    {
        if (at >= size) return false;
        size_t end = find_line_end(bytes, at, size, mapping);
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
    if (end - begin > UINT32_MAX) {
        reader_fault(reader, line_where(line), "a frame of " + std::to_string(end - begin) + " characters");
        return;
    }
    std::string why = add_frame(reader, time_ms, begin, static_cast<uint32_t>(end - begin), encoding_hex, observer);
    if (!why.empty()) reader_fault(reader, line_where(line), why);
}


// A piece of a CSV export, read by one thread: its frames (observer 0 for none, else
// 1 + an index into `observers`) and its first faults, lines counted from the piece's start.
struct PieceFault {
    uint64_t line;
    std::string why;
};

struct CsvPiece {
    size_t begin = 0, end = 0;         // whole lines of the image
    bool first = false;                // holds the file's first line
    std::vector<ImportFrame> frames;
    std::vector<std::string> observers;
    std::vector<PieceFault> faults;    // the first faults_told_per_input
    uint64_t fault_count = 0;
    uint64_t lines = 0;
};

void piece_fault(CsvPiece& piece, uint64_t line, std::string why)
{
    piece.fault_count += 1;
    if (piece.faults.size() < faults_told_per_input) piece.faults.push_back(PieceFault{line, std::move(why)});
}

// The observers of a piece by a small hash table of their names: a few of them take
// turns from line to line, so a line costs one look and one comparison.
struct PieceObservers {
    static constexpr size_t slots = 256;
    std::string_view names[slots];
    uint32_t ids[slots] = {};
};

uint32_t piece_observer(CsvPiece& piece, PieceObservers& known, std::string_view name)
{
    if (name.empty()) return 0;
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    size_t slot = static_cast<size_t>(h ^ h >> 29) % PieceObservers::slots;
    if (known.ids[slot] != 0 && known.names[slot] == name) return known.ids[slot];
    uint32_t id = 0;
    for (size_t i = 0; i < piece.observers.size() && id == 0; ++i)
        if (piece.observers[i] == name) id = static_cast<uint32_t>(i + 1);
    if (id == 0) {
        piece.observers.emplace_back(name);
        id = static_cast<uint32_t>(piece.observers.size());
    }
    // A slot holds the last name that came to it (names that share one take turns).
    known.names[slot] = name;
    known.ids[slot] = id;
    return id;
}

void read_csv_piece(const char* bytes, const ImportImage* mapped, uint32_t image, CsvPiece& piece)
{
    LineWalker lines{bytes, piece.end, piece.begin, 0, mapped ? mapped->mapped : nullptr, piece.begin};
    Line line;
    PieceObservers recent;
    std::vector<uint8_t> scratch;
    while (lines.next(line)) {
        // Pages read are handed back as the piece goes on (they are read again when the
        // pass is written), so a large export never stands whole in memory.
        if (line.begin - lines.released >= hand_back_piece_bytes) lines.release_to(line.begin);
        piece.lines = line.number;
        if (line.end - line.begin > max_line_bytes) {
            piece_fault(piece, line.number, long_line(line.end - line.begin));
            continue;
        }
        std::string_view text(bytes + line.begin, line.end - line.begin);
        if (trim(text).empty()) continue;
        size_t bar = text.find('|');
        std::string_view time_field = trim(text.substr(0, bar == std::string_view::npos ? text.size() : bar));
        if (piece.first && line.number == 1 && !has_digit(time_field)) continue;  // a header naming the columns
        if (bar == std::string_view::npos) {
            piece_fault(piece, line.number, "no '|' after the time");
            continue;
        }
        int64_t time_ms = 0;
        size_t taken = parse_utc(time_field, time_ms);
        if (taken == 0 || taken != time_field.size()) {
            piece_fault(piece, line.number,
                        "the time \"" + std::string(time_field.substr(0, 40)) + "\" does not parse (YYYY-MM-DD HH:MM:SS)");
            continue;
        }
        size_t next_bar = text.find('|', bar + 1);
        std::string_view hex = trim(text.substr(bar + 1, next_bar == std::string_view::npos ? std::string_view::npos : next_bar - bar - 1));
        std::string_view observer;
        if (next_bar != std::string_view::npos) observer = trim(text.substr(text.rfind('|') + 1));
        if (hex.empty()) {
            piece_fault(piece, line.number, "no frame after the time");
            continue;
        }
        if (hex.size() > UINT32_MAX) {
            piece_fault(piece, line.number, "a frame of " + std::to_string(hex.size()) + " characters");
            continue;
        }
        ImportFrame frame{time_ms, 0, static_cast<uint64_t>(hex.data() - bytes), static_cast<uint32_t>(hex.size()),
                          piece_observer(piece, recent, observer), image, encoding_hex};
        std::string why = check_frame(reinterpret_cast<const uint8_t*>(bytes), frame, scratch);
        if (!why.empty()) {
            piece_fault(piece, line.number, why);
            continue;
        }
        piece.frames.push_back(frame);

    }
}

}  // namespace

void read_csv(ImportReader& reader)
{
    reader.may_be_newest_first = true;
    ImportRun& run = *reader.run;
    const ImportImage& image = run.images[reader.image];
    const char* bytes = reinterpret_cast<const char*>(image_bytes(run, reader.image));
    // A large export is read in pieces of whole lines, one thread each.
    // As many as the process may run on at once (taskset), at most max_threads.
    cpu_set_t allowed;
    unsigned threads = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed))
                                                                          : std::thread::hardware_concurrency();
    size_t pieces = image.size < csv_piece_bytes ? 1 : std::min<size_t>({threads ? threads : 1, max_threads, image.size / csv_piece_bytes});
    std::vector<CsvPiece> parts(pieces);
    size_t begin = byte_order_mark(std::span(image_bytes(run, reader.image), image.size));
    for (size_t k = 0; k < pieces; ++k) {
        size_t end = k + 1 == pieces ? image.size : image.size / pieces * (k + 1);
        if (end < image.size) {
            end = std::min(image.size, find_line_end(bytes, end, image.size, image.mapped) + 1);
        }
        parts[k].begin = begin;
        parts[k].end = std::max(begin, end);
        parts[k].first = k == 0;
        begin = parts[k].end;
    }
    const ImportImage* mapped = image.mapped ? &image : nullptr;
    if (pieces == 1) {
        read_csv_piece(bytes, mapped, reader.image, parts[0]);
    } else {
        std::vector<std::thread> workers;
        for (size_t k = 1; k < pieces; ++k) workers.emplace_back(read_csv_piece, bytes, mapped, reader.image, std::ref(parts[k]));
        read_csv_piece(bytes, mapped, reader.image, parts[0]);
        for (std::thread& worker : workers) worker.join();
    }
    // The pieces' faults are told in order with the file's line numbers, their frames
    // added in order with the run's observers.
    size_t total = run.frames.size();
    for (const CsvPiece& part : parts) total += part.frames.size();
    run.frames.reserve(total);
    uint64_t line_base = 0;
    std::vector<uint32_t> ids;
    for (CsvPiece& part : parts) {
        for (const PieceFault& fault : part.faults) reader_fault(reader, std::to_string(line_base + fault.line), fault.why);
        uint64_t untold = part.fault_count - part.faults.size();
        reader.faults += untold;
        run.faults += untold;
        ids.clear();
        for (const std::string& name : part.observers) ids.push_back(observer_id(run, name));
        for (ImportFrame& frame : part.frames) {
            frame.observer = frame.observer == 0 ? reader.default_observer : ids[frame.observer - 1];
            run.frames.push_back(frame);
        }
        std::vector<ImportFrame>().swap(part.frames);
        line_base += part.lines;
    }
    if (run.frames.size() == reader.first_frame && reader.faults == 0) reader_fault(reader, "", "holds no frame");
}

void read_hex(ImportReader& reader)
{
    ImportRun& run = *reader.run;
    const ImportImage& image = run.images[reader.image];
    const char* bytes = reinterpret_cast<const char*>(image_bytes(run, reader.image));
    size_t start = byte_order_mark(std::span(image_bytes(run, reader.image), image.size));
    LineWalker lines{bytes, image.size, start, 0, image.mapped, start};
    Line line;
    size_t first = run.frames.size();
    int64_t last_time = time_unknown;
    int64_t first_time = time_unknown;
    while (lines.next(line)) {
        if (line.end - line.begin > max_line_bytes) {
            reader_fault(reader, line_where(line), long_line(line.end - line.begin));
            continue;
        }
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
            if (std::string why = time_fault(time_ms); !why.empty()) {
                reader_fault(reader, line_where(line), why);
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
        image_read_to(run, reader.image, line.end);
    }
    // A line without a time was received after the line above it; lines before the first
    // time take that one, and a file without any time takes its modification time.
    int64_t fill = first_time != time_unknown ? first_time : reader.modified_ms;
    if (std::string why = time_fault(fill); !why.empty()) {
        // Only a file's modification time can be out of range here (the lines' own are checked).
        reader_fault(reader, "", "its frames have no time of their own, and its modification time: " + why);
        run.frames.resize(first);
    }
    for (size_t i = first; i < run.frames.size(); ++i)
        if (run.frames[i].time_ms == time_unknown) run.frames[i].time_ms = fill;
    if (run.frames.size() == first && reader.faults == 0) reader_fault(reader, "", "holds no frame");
}
