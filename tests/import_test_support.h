// What the import's tests build their inputs from: a small AX.25 frame, hex, big- and
// little-endian numbers, KISS frames.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

using namespace std::string_literals;

namespace import_test {

inline constexpr int64_t t_095303 = 1710064383000;  // 2024-03-10 09:53:03 UTC

// A small AX.25 UI frame to SPECT-3 whose information is `info`.
inline std::string ax25(const std::string& info)
{
    return "\xA6\xA0\x8A\x86\xA8\x40\x66\x9E\xA6\x86\x82\xA4\x40\x61\x03\xF0"s + info;
}

inline std::string hex_of(std::string_view bytes, bool upper = true)
{
    static const char* digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[upper][c >> 4];
        out += digits[upper][c & 15];
    }
    return out;
}

inline std::string be(uint64_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
    return out;
}
inline std::string le(uint64_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}

inline std::string kiss_escaped(const std::string& body)
{
    std::string out;
    for (char c : body) {
        if (c == '\xC0') out += "\xDB\xDC";
        else if (c == '\xDB') out += "\xDB\xDD";
        else out += c;
    }
    return out;
}
inline std::string kiss(uint8_t command, const std::string& body) { return "\xC0"s + static_cast<char>(command) + kiss_escaped(body) + "\xC0"; }

}  // namespace import_test

using namespace import_test;
