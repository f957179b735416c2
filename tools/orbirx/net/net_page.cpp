// A JSON reader made for the telemetry pages (net_page.h): a recursive descent over the
// whole text, depth-bounded, keeping only the top level's "next" and "results" and, of
// each result, its three strings.
#include "net_page.h"

#include <span>

#include "import_frames.h"
#include "shared/json_text.h"

namespace {

// Turns the text of one telemetry page into frames and faults in a single pass, without building a
// tree. One cursor runs through all the functions: each goes on where the one before stopped, and
// a syntax failure is passed up until the whole read ends. Damaged JSON thus empties the page,
// while a well-formed result with unusable content only adds a line to the page's faults and the
// read goes on. A Want handed down the descent says where a value is kept; a value nobody wants is
// still checked in full.
constexpr int depth_limit = 64;

// The text is a view and not a copy, so it must outlive the Reader. It has no terminator to stop
// at, which is why every look at text[at] comes after a check against its size.
struct Reader {
    std::string_view text;
    size_t at = 0;
    std::string error;
};

void blanks(Reader& r)
{
    while (r.at < r.text.size() && (r.text[r.at] == ' ' || r.text[r.at] == '\t' || r.text[r.at] == '\n' || r.text[r.at] == '\r'))
        ++r.at;
}

// Always false, so a caller can record the reason and give up in one statement. The first reason
// stands, with the cursor's place at that moment.
bool fail(Reader& r, const char* why)
{
    if (r.error.empty()) r.error = std::string(why) + " at byte " + std::to_string(r.at);
    return false;
}

// Needs the cursor on the opening quote and leaves it after the closing one. Text is appended to
// `out`, which is not cleared here; with a null `out` the string is checked just the same.
bool string(Reader& r, std::string* out)
{
    ++r.at;  // the quote
    while (r.at < r.text.size()) {
        // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
        // negative and be refused as control characters.
        unsigned char c = static_cast<unsigned char>(r.text[r.at++]);
        if (c == '"') return true;
        if (c < 0x20) return fail(r, "a control character in a string");
        if (c != '\\') {
            if (out) *out += static_cast<char>(c);
            continue;
        }
        // A backslash as the last byte has nothing to escape: the loop ends and the string is told
        // as cut off.
        if (r.at >= r.text.size()) break;
        char e = r.text[r.at++];
        static const char plain[] = "\"\\/bfnrt";
        // Paired with `plain` by index: 'n' is at 5 there, and the line feed at 5 here. A change
        // to one needs the same change to the other.
        static const char means[] = "\"\\/\b\f\n\r\t";
        if (e == 'u') {
            uint32_t code = 0;
            size_t taken = json_unicode_escape(r.text, r.at, code);
            // The cursor still stands just after the 'u', so fewer than four bytes from there mean
            // a cut text and not wrong digits.
            if (taken == 0) return fail(r, r.at + 4 > r.text.size() ? "a \\u escape cut off" : "a bad \\u escape");
            r.at += taken;
            if (out) append_utf8(*out, code);
            continue;
        }
        const char* found = nullptr;
        for (int i = 0; plain[i]; ++i)
            if (plain[i] == e) found = &means[i];
        if (!found) return fail(r, "a bad escape in a string");
        if (out) *out += *found;
    }
    return fail(r, "a string cut off");
}

// substr shortens at the end of the text, so a cut "tru" compares unequal. A longer "truex" passes
// here and fails in the caller, which finds the x where a ',' or a closing bracket should be.
bool literal(Reader& r, std::string_view word)
{
    if (r.text.substr(r.at, word.size()) != word) return fail(r, "no JSON value");
    r.at += word.size();
    return true;
}

// Checks the form without converting, since no number is kept. Each part needs a digit: -0.5e+3
// passes, "1." and "1e" fail as cut off, a lone "-" as no value.
bool number(Reader& r)
{
    size_t start = r.at;
    if (r.at < r.text.size() && r.text[r.at] == '-') ++r.at;
    size_t digits = r.at;
    while (r.at < r.text.size() && r.text[r.at] >= '0' && r.text[r.at] <= '9') ++r.at;
    if (r.at == digits) return fail(r, "no JSON value");
    if (r.at < r.text.size() && r.text[r.at] == '.') {
        size_t f = ++r.at;
        while (r.at < r.text.size() && r.text[r.at] >= '0' && r.text[r.at] <= '9') ++r.at;
        if (r.at == f) return fail(r, "a number cut off");
    }
    if (r.at < r.text.size() && (r.text[r.at] == 'e' || r.text[r.at] == 'E')) {
        ++r.at;
        if (r.at < r.text.size() && (r.text[r.at] == '+' || r.text[r.at] == '-')) ++r.at;
        size_t e = r.at;
        while (r.at < r.text.size() && r.text[r.at] >= '0' && r.text[r.at] <= '9') ++r.at;
        if (r.at == e) return fail(r, "a number cut off");
    }
    return r.at > start;
}

// What a value's caller wants of it: its text (strings), or each member's (objects).
struct Want {
    std::string* text = nullptr;          // a string value's text
    bool* is_null = nullptr;              // set when the value is null
    // An object's members by name: the value of these names is kept.
    const char* const* names = nullptr;
    // `texts` and `present` run parallel to `names`, with `count` entries in each.
    std::string* texts = nullptr;
    bool* present = nullptr;
    int count = 0;
};

// Declared ahead because object() and skip_array() call it for what they hold, and it calls them.
bool value(Reader& r, int depth, const Want& want);

// At a container's opening '{' or '[': steps over it. True when `close` follows at once
// (the container is empty, and taken whole).
bool opens_empty(Reader& r, char close)
{
    ++r.at;
    blanks(r);
    if (r.at >= r.text.size() || r.text[r.at] != close) return false;
    ++r.at;
    return true;
}

// After a member or an element: 1 when a ',' says more follow, 0 when `close` ends the
// container (taken), -1 (failed) for anything else.
int after_item(Reader& r, char close)
{
    blanks(r);
    if (r.at < r.text.size() && r.text[r.at] == ',') {
        ++r.at;
        // The comma commits the caller to one more item, so {"a":1,} fails for want of a name and
        // [1,] for want of a value.
        return 1;
    }
    if (r.at < r.text.size() && r.text[r.at] == close) {
        ++r.at;
        return 0;
    }
    fail(r, close == '}' ? "',' or '}' expected" : "',' or ']' expected");
    return -1;
}

// A member's name and the ':' after it.
bool member_name(Reader& r, std::string& name)
{
    blanks(r);
    if (r.at >= r.text.size() || r.text[r.at] != '"') return fail(r, "a member name expected");
    if (!string(r, &name)) return false;
    blanks(r);
    if (r.at >= r.text.size() || r.text[r.at] != ':') return fail(r, "':' expected");
    ++r.at;
    return true;
}

bool object(Reader& r, int depth, const Want& want)
{
    if (opens_empty(r, '}')) return true;
    for (;;) {
        std::string name;
        if (!member_name(r, name)) return false;
        Want member;
        for (int i = 0; i < want.count; ++i)
            if (name == want.names[i]) {
                // string() appends, so without this a name given twice would join both texts; now
                // the last one stands. `present` tells only that the name occurred, whatever kind
                // its value is.
                want.texts[i].clear();
                member.text = &want.texts[i];
                want.present[i] = true;
            }
        if (!value(r, depth + 1, member)) return false;
        int more = after_item(r, '}');
        if (more <= 0) return more == 0;
    }
}

bool skip_array(Reader& r, int depth)
{
    if (opens_empty(r, ']')) return true;
    for (;;) {
        if (!value(r, depth + 1, Want{})) return false;
        int more = after_item(r, ']');
        if (more <= 0) return more == 0;
    }
}

bool value(Reader& r, int depth, const Want& want)
{
    // What a container holds is one level deeper than itself, so this bounds the recursion and the
    // stack it uses. Level 64 still passes, 65 fails.
    if (depth > depth_limit) return fail(r, "nested too deep");
    blanks(r);
    if (r.at >= r.text.size()) return fail(r, "the page ends early");
    char c = r.text[r.at];
    if (c == '"') return string(r, want.text);
    if (c == '{') return object(r, depth, want);
    if (c == '[') return skip_array(r, depth);
    if (c == 't') return literal(r, "true");
    if (c == 'f') return literal(r, "false");
    if (c == 'n') {
        if (want.is_null) *want.is_null = true;
        return literal(r, "null");
    }
    // Any other first character lands here too, and fails for want of a digit.
    return number(r);
}

// One result of the array, taken or told as a fault.
bool result(Reader& r, int depth, Page& page)
{
    static const char* const names[] = {"timestamp", "frame", "observer"};
    std::string texts[3];
    bool present[3] = {false, false, false};
    blanks(r);
    bool is_object = r.at < r.text.size() && r.text[r.at] == '{';
    Want want{nullptr, nullptr, names, texts, present, 3};
    if (!value(r, depth, is_object ? want : Want{})) return false;
    // Every earlier result left either a frame or a fault, so the sum counts them: after 2 frames
    // and 1 fault this is result 4. It is taken before this result adds its own.
    std::string where = "result " + std::to_string(page.frames.size() + page.faults.size() + 1) + ": ";
    if (!is_object) {
        page.faults.push_back(where + "not an object");
        return true;
    }
    PageFrame frame;
    // The parsed length must be that of the whole text, so a good time with something after it is
    // a fault too.
    if (!present[0] || parse_utc(texts[0], frame.time_ms) != texts[0].size()) {
        page.faults.push_back(where + (present[0] ? "the time does not parse" : "no timestamp"));
        return true;
    }
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // The first reason found stands: the later tests run only while `why` is empty.
    std::string why = present[1] ? decode_hex(texts[1], bytes, at) : "no frame";
    if (why.empty() && bytes.empty()) why = "an empty frame";
    if (why.empty() && bytes.size() > frame_max_bytes) why = "a frame longer than 65535 bytes";
    if (!why.empty()) {
        page.faults.push_back(where + why);
        return true;
    }
    static const char hex[] = "0123456789ABCDEF";
    // Written anew from the bytes, so the digits are upper case however they came: 0xAF gives 'A'
    // (10), then 'F' (15).
    for (uint8_t b : bytes) {
        frame.frame_hex += hex[b >> 4];
        frame.frame_hex += hex[b & 15];
    }
    frame.observer = texts[2];
    page.frames.push_back(std::move(frame));
    return true;
}

bool results(Reader& r, Page& page)
{
    blanks(r);
    if (r.at >= r.text.size() || r.text[r.at] != '[') return fail(r, "no array of results");
    if (opens_empty(r, ']')) return true;
    for (;;) {
        if (!result(r, 2, page)) return false;
        int more = after_item(r, ']');
        if (more <= 0) return more == 0;
    }
}

bool top_object(Reader& r, Page& page)
{
    bool seen_results = false;
    if (opens_empty(r, '}')) return fail(r, "no results");
    for (;;) {
        std::string name;
        if (!member_name(r, name)) return false;
        if (name == "results") {
            if (!results(r, page)) return false;
            seen_results = true;
        } else if (name == "next") {
            page.has_next_field = true;
            bool is_null = false;
            Want want;
            want.text = &page.next;
            want.is_null = &is_null;
            blanks(r);
            // Noted before value() moves the cursor on, since value() also accepts a number, true,
            // an array or an object, none of which can be a next page.
            bool is_string = r.at < r.text.size() && r.text[r.at] == '"';
            if (!value(r, 1, want)) return false;
            if (!is_string && !is_null) return fail(r, "\"next\" is neither a URL nor null");
        } else if (!value(r, 1, Want{})) {
            return false;
        }
        int more = after_item(r, '}');
        if (more < 0) return false;
        if (more == 0) break;
    }
    return seen_results || fail(r, "no \"results\" in the page");
}

}  // namespace

bool read_page(std::string_view text, Page& page, std::string& error)
{
    page = Page{};
    Reader r{text, 0, ""};
    blanks(r);
    bool ok;
    if (r.at < text.size() && text[r.at] == '[') {
        ok = results(r, page);
    } else if (r.at < text.size() && text[r.at] == '{') {
        page.object = true;
        ok = top_object(r, page);
    } else {
        ok = fail(r, "no JSON page");
    }
    blanks(r);
    // Only blanks may follow the page; a second value after it makes the whole text unusable.
    if (ok && r.at != text.size()) ok = fail(r, "more after the page");
    if (!ok) {
        error = r.error;
        page = Page{};
    }
    return ok;
}
