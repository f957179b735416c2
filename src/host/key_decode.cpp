// Terminal key sequences (xterm, VT220, rxvt and the Linux console) to PC key codes.
#include "host/key_decode.h"

#include "host/views/terminal/cp437_unicode.h"

namespace {

constexpr uint8_t esc = 0x1B;

// PC scan codes of the extended keys the tool can meet.
constexpr uint8_t scan_up = 72, scan_down = 80, scan_left = 75, scan_right = 77;
constexpr uint8_t scan_home = 71, scan_end = 79, scan_page_up = 73, scan_page_down = 81;
constexpr uint8_t scan_insert = 82, scan_delete = 83;
constexpr uint8_t scan_f1 = 59, scan_f11 = 133, scan_f12 = 134;

KeyDecode codes(size_t used, uint8_t first)
{
    return KeyDecode{used, {first, 0}, 1, false};
}

KeyDecode extended(size_t used, uint8_t scan)
{
    return KeyDecode{used, {0, scan}, scan ? 2 : 0, false};
}

KeyDecode nothing(size_t used)
{
    return KeyDecode{used, {0, 0}, 0, false};
}

// The key of a final letter after ESC [ or ESC O (cursor keys, Home/End, F1 to F4).
uint8_t letter_key(uint8_t final)
{
    switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'P': return scan_f1;
    case 'Q': return scan_f1 + 1;
    case 'R': return scan_f1 + 2;
    case 'S': return scan_f1 + 3;
    default: return 0;
    }
}

// The key of ESC [ n ~ (VT220 editing and function keys).
uint8_t tilde_key(unsigned n)
{
    switch (n) {
    case 1: case 7: return scan_home;
    case 2: return scan_insert;
    case 3: return scan_delete;
    case 4: case 8: return scan_end;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: case 12: case 13: case 14: case 15: return uint8_t(scan_f1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return uint8_t(scan_f1 + 5 + (n - 17));
    case 23: return scan_f11;
    case 24: return scan_f12;
    default: return 0;
    }
}

// ESC [ ...: parameters (digits and ';', others of 30h..3Fh), intermediates (20h..2Fh),
// one final byte (40h..7Eh). Modifier parameters (";5" for Ctrl) are passed over: the
// key is taken as its plain form.
KeyDecode control_sequence(const uint8_t* bytes, size_t count, bool more_may_come)
{
    size_t i = 2;
    // The Linux console's F1 to F5: ESC [ [ A .. E.
    if (i < count && bytes[i] == '[') {
        if (i + 1 >= count) return more_may_come ? nothing(0) : codes(1, esc);
        uint8_t f = bytes[i + 1];
        return extended(i + 2, f >= 'A' && f <= 'E' ? uint8_t(scan_f1 + (f - 'A')) : 0);
    }
    unsigned first_parameter = 0;
    bool in_first = true;
    for (; i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
        if (bytes[i] >= '0' && bytes[i] <= '9' && in_first) {
            if (first_parameter < 1000) first_parameter = first_parameter * 10 + (bytes[i] - '0');
        } else {
            in_first = false;
        }
    }
    for (; i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F; ++i) {}
    if (i >= count) return more_may_come ? nothing(0) : codes(1, esc);
    uint8_t final = bytes[i];
    if (final < 0x40 || final > 0x7E) return nothing(i);  // broken sequence: drop what it had
    if (final == '~') return extended(i + 1, tilde_key(first_parameter));
    return extended(i + 1, letter_key(final));
}

KeyDecode escape(const uint8_t* bytes, size_t count, bool more_may_come)
{
    if (count == 1) return more_may_come ? nothing(0) : codes(1, esc);
    uint8_t second = bytes[1];
    if (second == '[') return control_sequence(bytes, count, more_may_come);
    if (second == 'O') {
        if (count == 2) return more_may_come ? nothing(0) : extended(2, letter_scan_code('O'));
        return extended(3, letter_key(bytes[2]));
    }
    if (uint8_t scan = letter_scan_code(second)) return extended(2, scan);
    // ESC ESC, or ESC before a key that has no Alt form here: the Escape key alone.
    return codes(1, esc);
}

}  // namespace

uint8_t letter_scan_code(uint8_t letter)
{
    // The letter rows of the PC keyboard: Q..P from 16, A..L from 30, Z..M from 44.
    static constexpr uint8_t scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (letter >= 'a' && letter <= 'z') return scans[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return scans[letter - 'A'];
    return 0;
}

KeyDecode decode_key(const uint8_t* bytes, size_t count, bool more_may_come)
{
    if (count == 0) return nothing(0);
    uint8_t b = bytes[0];
    if (b == esc) return escape(bytes, count, more_may_come);
    if (b == 3) return KeyDecode{1, {0, 0}, 0, true};
    if (b == '\r' || b == '\n') return codes(1, 13);
    if (b == 0x7F || b == 8) return codes(1, 8);
    if (b < 0x80) return codes(1, b);
    char32_t u = 0;
    size_t length = utf8_decode(bytes, count, &u);
    if (length == 0) return more_may_come ? nothing(0) : nothing(count);
    uint8_t code = 0;
    if (unicode_to_cp437(u, &code)) return codes(length, code);
    return nothing(length);
}
