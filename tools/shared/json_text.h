// Text as a JSON string for the tools' JSON output (orbirx's summaries, its web pages'
// status), and the \u escapes of the JSON they read (the network's exports and pages). Whatever bytes come in (observer names from the network, file names), what
// goes out is valid UTF-8 and valid JSON: well-formed UTF-8 is copied, every byte that
// is not part of a well-formed sequence (a stray continuation byte, a cut sequence, an
// overlong form, a UTF-16 surrogate written as UTF-8, a code point past U+10FFFF)
// becomes U+FFFD, and control characters are escaped. Header only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at `text[at]` (1 to 4), or 0 when none
// begins there (RFC 3629's table: no overlong forms, no surrogates, nothing past U+10FFFF).
inline size_t utf8_sequence_length(std::string_view text, size_t at)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
    uint8_t b = byte(0);
    if (b < 0x80) return 1;
    size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > text.size()) return 0;
    // The second byte's range narrows where the first alone would allow a bad form.
    uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((byte(k) & 0xC0) != 0x80) return 0;
    return n;
}

// `text` as a JSON string, quotes included.
inline std::string json_text(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            i += 1;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            i += 1;
        } else if (size_t n = utf8_sequence_length(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    out += '"';
    return out;
}

// `code` (at most U+10FFFF, no surrogate) appended to `out` as UTF-8.
inline void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character of a JSON \u escape whose four hex digits begin at `text[at]`: a high
// surrogate followed by an escaped low one is the one code point they make; a surrogate
// alone stands for no character and is U+FFFD, so what is decoded stays UTF-8. The bytes
// taken after the 'u' (4, or 10 for a pair); 0 when no four hex digits stand there.
inline size_t json_unicode_escape(std::string_view text, size_t at, uint32_t& code)
{
    auto hex4 = [&](size_t from, uint32_t& value) {
        value = 0;
        if (from + 4 > text.size()) return false;
        for (size_t k = from; k < from + 4; ++k) {
            char h = text[k];
            int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (v < 0) return false;
            value = value << 4 | static_cast<uint32_t>(v);
        }
        return true;
    };
    if (!hex4(at, code)) return 0;
    uint32_t low = 0;
    if (code >= 0xD800 && code <= 0xDBFF && at + 6 <= text.size() && text[at + 4] == '\\' && text[at + 5] == 'u' &&
        hex4(at + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        return 10;
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    return 4;
}
