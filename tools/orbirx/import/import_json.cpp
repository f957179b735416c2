// The database API's JSON, read in one pass without building a tree: every object that
// holds a "frame" string is a frame record, wherever it stands (in a top-level array, in
// the "results" of a paged answer, or alone on its line). A syntax fault is told with its
// line and byte offset; reading goes on at the next line, so one bad line of a file of
// one object a line costs that line alone.
#include <cstring>

#include "import_readers.h"
#include "shared/json_text.h"

namespace {

// value, object and array call each other, so nesting uses the program's stack; this bounds it. A
// top-level value has depth 0, and one at depth 65 is refused.
constexpr int max_depth = 64;

struct Span {
    size_t begin = 0;  // offset of the first character inside the quotes
    size_t end = 0;    // offset of the closing quote
    bool escaped = false;
    bool present = false;
    char kind = 0;     // the first character of a value that is not a string
};

// What a value that is not a string is, by its first character, for the faults.
std::string kind_name(char kind)
{
    switch (kind) {
    case '{': return "an object";
    case '[': return "an array";
    case 't': return "true";
    case 'f': return "false";
    case 'n': return "null";
    default: return "a number";
    }
}

// The state that the parsing functions share. Each starts at `at` and, on success, leaves it just
// behind what it took; on a syntax fault it returns false with `error` set, and the callers pass
// that up to read_json.
struct JsonWalk {
    ImportReader* reader = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;
    const char* error = nullptr;  // set on a syntax fault, at `error_at`
    size_t error_at = 0;
    size_t line_at = 0;           // line_number counts lines up to here
    uint64_t line_number = 1;
    std::string observer;         // a decoded observer name
};

uint64_t line_of(JsonWalk& walk, size_t offset)
{
    // Faults come in increasing offsets, so counting on from the last one is linear.
    if (offset < walk.line_at) {
        // A record's fault is told at its opening brace, which can lie before a fault already told
        // inside the object. Counting then starts again from the top of the image.
        walk.line_at = 0;
        walk.line_number = 1;
    }
    for (; walk.line_at < offset; ++walk.line_at)
        if (walk.bytes[walk.line_at] == '\n') walk.line_number += 1;
    return walk.line_number;
}

std::string where(JsonWalk& walk, size_t offset)
{
    // Lines count from 1 and bytes from 0, so the very first character is "1 (byte 0)".
    return std::to_string(line_of(walk, offset)) + " (byte " + std::to_string(offset) + ")";
}

bool fail(JsonWalk& walk, const char* why)
{
    // Only the first fault is kept. `at` must stand on the offending character when this is
    // called, as it becomes the place told and the place from which read_json looks for the next
    // line. The return value is always false, so callers can return it directly.
    if (!walk.error) {
        walk.error = why;
        walk.error_at = walk.at;
    }
    return false;
}

void skip_blanks(JsonWalk& walk)
{
    while (walk.at < walk.size) {
        uint8_t c = walk.bytes[walk.at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++walk.at;
    }
}

// Call it with `at` on the opening quote; on success `at` stands behind the closing one. Escapes
// are only noted here, and decode_string undoes them when the text is wanted.
bool string_span(JsonWalk& walk, Span& span)
{
    ++walk.at;  // the opening quote
    span.begin = walk.at;
    span.escaped = false;
    while (walk.at < walk.size) {
        const void* stop = nullptr;
        // Most strings hold neither quote nor backslash before their end: look for both.
        const uint8_t* from = walk.bytes + walk.at;
        size_t left = walk.size - walk.at;
        const void* quote = memchr(from, '"', left);
        // The backslash is looked for only up to the next quote; otherwise a file without
        // backslashes would be searched to its end for every string.
        size_t limit = quote ? static_cast<size_t>(static_cast<const uint8_t*>(quote) - from) : left;
        stop = memchr(from, '\\', limit);
        if (!stop) {
            if (!quote) break;
            for (size_t i = 0; i < limit; ++i)
                if (from[i] < 0x20) {
                    walk.at += i;
                    return fail(walk, "a control character inside a string");
                }
            walk.at += limit;
            span.end = walk.at;
            span.present = true;
            ++walk.at;
            return true;
        }
        span.escaped = true;
        // Steps over the backslash and the character after it, so an escaped quote does not end
        // the string. In a\"b" the quote at 2 is found first, the backslash at 1 moves `at` to 3,
        // and the quote at 4 ends it. The step may pass the end of the image, which ends the loop.
        walk.at = static_cast<size_t>(static_cast<const uint8_t*>(stop) - walk.bytes) + 2;
    }
    walk.at = walk.size;
    return fail(walk, "a string without its closing quote");
}

// Declared ahead because object and array call it for what they hold, and it calls them.
bool value(JsonWalk& walk, int depth);

bool key_is(const JsonWalk& walk, const Span& key, const char* name)
{
    size_t n = strlen(name);
    // The raw bytes are compared, so a key written with escapes does not match and its value is
    // merely walked over.
    return !key.escaped && key.end - key.begin == n && memcmp(walk.bytes + key.begin, name, n) == 0;
}

// The text of a string with its escapes undone (a bad escape stands as it is).
void decode_string(const JsonWalk& walk, const Span& span, std::string& out)
{
    out.clear();
    const char* p = reinterpret_cast<const char*>(walk.bytes);
    for (size_t i = span.begin; i < span.end; ++i) {
        if (p[i] != '\\' || i + 1 >= span.end) {
            out += p[i];
            continue;
        }
        char e = p[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            uint32_t code = 0;
            size_t taken = json_unicode_escape(std::string_view(p, span.end), i + 1, code);
            if (taken == 0) {
                out += "\\u";
                break;
            }
            i += taken;
            append_utf8(out, code);
            break;
        }
        default: out += e; break;
        }
    }
}

void take_record(JsonWalk& walk, size_t object_at, const Span& timestamp, const Span& frame, const Span& observer)
{
    ImportReader& reader = *walk.reader;
    if (timestamp.kind) {
        reader_fault(reader, where(walk, object_at),
                     "the \"timestamp\" is " + kind_name(timestamp.kind) + ", not a time string (ISO 8601)");
        return;
    }
    if (!timestamp.present) {
        reader_fault(reader, where(walk, object_at), "a frame without a \"timestamp\"");
        return;
    }
    if (frame.kind) {
        reader_fault(reader, where(walk, object_at), "the \"frame\" is " + kind_name(frame.kind) + ", not a string of hex digits");
        return;
    }
    if (observer.kind && observer.kind != 'n') {
        reader_fault(reader, where(walk, object_at), "the \"observer\" is " + kind_name(observer.kind) + ", not a string");
        return;
    }
    int64_t time_ms = 0;
    std::string_view text(reinterpret_cast<const char*>(walk.bytes) + timestamp.begin, timestamp.end - timestamp.begin);
    if (timestamp.escaped || parse_utc(text, time_ms) != text.size()) {
        reader_fault(reader, where(walk, object_at), "the timestamp \"" + std::string(text.substr(0, 40)) + "\" does not parse (ISO 8601)");
        return;
    }
    if (frame.escaped) {
        reader_fault(reader, where(walk, object_at), "an escape inside the frame's hex");
        return;
    }
    uint32_t observer_index = reader.default_observer;
    if (observer.present && observer.end > observer.begin) {
        decode_string(walk, observer, walk.observer);
        observer_index = observer_id(*reader.run, walk.observer);
    }
    std::string why = add_frame(reader, time_ms, frame.begin, static_cast<uint32_t>(frame.end - frame.begin),
                                encoding_hex, observer_index);
    if (!why.empty()) reader_fault(reader, where(walk, object_at), why);
}

bool object(JsonWalk& walk, int depth)
{
    size_t object_at = walk.at;
    ++walk.at;
    Span timestamp, frame, observer;
    skip_blanks(walk);
    if (walk.at < walk.size && walk.bytes[walk.at] == '}') {
        ++walk.at;
        return true;
    }
    for (;;) {
        skip_blanks(walk);
        if (walk.at >= walk.size || walk.bytes[walk.at] != '"') return fail(walk, "a key expected");
        Span key;
        if (!string_span(walk, key)) return false;
        skip_blanks(walk);
        if (walk.at >= walk.size || walk.bytes[walk.at] != ':') return fail(walk, "':' expected after a key");
        ++walk.at;
        skip_blanks(walk);
        Span* wanted = key_is(walk, key, "frame") ? &frame
                       : key_is(walk, key, "timestamp") ? &timestamp
                       : key_is(walk, key, "observer") ? &observer
                                                        : nullptr;
        if (wanted && walk.at < walk.size && walk.bytes[walk.at] == '"') {
            if (!string_span(walk, *wanted)) return false;
            wanted->kind = 0;
        } else {
            if (wanted && walk.at < walk.size) {
                wanted->present = false;
                wanted->kind = static_cast<char>(walk.bytes[walk.at]);
            }
            if (!value(walk, depth + 1)) return false;
        }
        skip_blanks(walk);
        if (walk.at >= walk.size) return fail(walk, "the object is not closed");
        uint8_t c = walk.bytes[walk.at++];
        if (c == '}') break;
        if (c != ',') {
            --walk.at;
            return fail(walk, "',' or '}' expected");
        }
    }
    if (frame.present || frame.kind) take_record(walk, object_at, timestamp, frame, observer);
    return true;
}

bool array(JsonWalk& walk, int depth)
{
    ++walk.at;
    skip_blanks(walk);
    if (walk.at < walk.size && walk.bytes[walk.at] == ']') {
        ++walk.at;
        return true;
    }
    for (;;) {
        if (!value(walk, depth + 1)) return false;
        skip_blanks(walk);
        if (walk.at >= walk.size) return fail(walk, "the array is not closed");
        uint8_t c = walk.bytes[walk.at++];
        if (c == ']') return true;
        if (c != ',') {
            --walk.at;
            return fail(walk, "',' or ']' expected");
        }
        // Done between elements, so a long array does not keep the pages it has passed in memory.
        // An enclosing object may still hold spans in those pages; they remain readable, since the
        // pages are read in again when needed.
        image_read_to(*walk.reader->run, walk.reader->image, walk.at);
    }
}

bool literal(JsonWalk& walk)
{
    static const char* const words[] = {"true", "false", "null"};
    for (const char* word : words) {
        size_t n = strlen(word);
        // The remaining length is checked first, so the comparison does not run past the end of
        // the image.
        if (walk.size - walk.at >= n && memcmp(walk.bytes + walk.at, word, n) == 0) {
            walk.at += n;
            return true;
        }
    }
    // A number is only stepped over, as no record uses its value. strchr also finds the
    // terminating zero of its list, so a zero byte has to be ruled out separately in the loop.
    size_t start = walk.at;
    while (walk.at < walk.size && strchr("+-0123456789.eE", walk.bytes[walk.at]) && walk.bytes[walk.at]) ++walk.at;
    // Without this a stray character would count as a value of no length, and read_json would
    // stand on it for ever.
    if (walk.at == start) return fail(walk, "not a JSON value");
    return true;
}

bool value(JsonWalk& walk, int depth)
{
    if (depth > max_depth) return fail(walk, "nested more than 64 deep");
    skip_blanks(walk);
    if (walk.at >= walk.size) return fail(walk, "a value expected");
    uint8_t c = walk.bytes[walk.at];
    if (c == '{') return object(walk, depth);
    if (c == '[') return array(walk, depth);
    if (c == '"') {
        // The string is walked only to find its end; its place is not needed.
        Span ignored;
        return string_span(walk, ignored);
    }
    return literal(walk);
}

}  // namespace

void read_json(ImportReader& reader)
{
    // Lets reader_finish turn the frames round when the first is later than the last.
    reader.may_be_newest_first = true;
    ImportRun& run = *reader.run;
    JsonWalk walk;
    walk.reader = &reader;
    walk.bytes = image_bytes(run, reader.image);
    walk.size = run.images[reader.image].size;
    // The run may already hold frames of earlier inputs, so the check at the end compares with
    // this count.
    size_t before = run.frames.size();
    // A UTF-8 byte order mark is stepped over, as it would not pass for a JSON value.
    if (walk.size >= 3 && memcmp(walk.bytes, "\xEF\xBB\xBF", 3) == 0) walk.at = 3;
    for (;;) {
        skip_blanks(walk);
        // Commas between values, and the closing brackets of an array whose opening a
        // syntax fault made us pass over, stand between the values of the top level.
        while (walk.at < walk.size && (walk.bytes[walk.at] == ',' || walk.bytes[walk.at] == ']')) {
            ++walk.at;
            skip_blanks(walk);
        }
        if (walk.at >= walk.size) break;
        // Values may follow one another without commas, which is how a file of one object a line
        // is read.
        if (value(walk, 0)) continue;
        reader_fault(reader, where(walk, walk.error_at), walk.error);
        // Cleared for the next value, because fail keeps a fault that is already set.
        walk.error = nullptr;
        const void* lf = memchr(walk.bytes + walk.error_at, '\n', walk.size - walk.error_at);
        // No line is left to go on with, so the input ends here; the frames added so far stay.
        if (!lf) break;
        walk.at = static_cast<size_t>(static_cast<const uint8_t*>(lf) - walk.bytes) + 1;
    }
    // Told only when no other fault explains why nothing was added.
    if (run.frames.size() == before && reader.faults == 0) reader_fault(reader, "", "holds no frame");
}
