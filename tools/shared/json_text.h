// Text as a JSON string for the tools' JSON output (orbirx's summaries, its web pages'
// status). Whatever bytes come in (observer names from the network, file names), what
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
