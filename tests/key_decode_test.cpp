// The terminal key decoder: every sequence the PC keys come as, lone ESC, cut sequences,
// the break key, and bytes that must never become stray keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/key_decode.h"

namespace {

// Tables of input bytes are run through decode_key, and each row pins what one call must answer.
// Every test but the last fills an array of these rows and passes each to check, which makes a
// single call and compares the bytes used, the codes and the break flag. The rows share no state,
// so their order is free. The last test asks letter_scan_code directly for the numbers that the
// Alt rows expect after their 0.
struct Case {
    const char* name;
    // Built from a plain literal, so a zero byte would end the input early; no row holds one.
    std::string bytes;
    bool more_may_come;
    // 0 with bytes present means nothing was taken yet and the caller must come back with more. A
    // used count with no codes means the bytes were swallowed without giving a key.
    size_t used;
    std::vector<int> codes;
    bool break_key;
};

// Copies just the first code_count entries, so a wrong count fails the comparison as surely as a
// wrong code, and whatever lies beyond the count is ignored.
std::vector<int> codes_of(const KeyDecode& k)
{
    return std::vector<int>(k.codes, k.codes + k.code_count);
}

void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    KeyDecode k = decode_key(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.more_may_come);
    EXPECT_EQ(k.used, c.used);
    EXPECT_EQ(codes_of(k), c.codes);
    EXPECT_EQ(k.break_key, c.break_key);
}

}  // namespace

// The modifier in a sequence is read and dropped: ESC [ 1 ; 5 A is six bytes, all used, and gives
// 0, 72 just as the three bytes of ESC [ A do. The scan codes run on from 59 for F1 to 68 for F10,
// but F11 and F12 jump to 133 and 134.
TEST(KeyDecode, ExtendedKeysGiveZeroAndTheirScanCode)
{
    // The literal for alt+a is split after \x1b because a is a hex digit and would otherwise be
    // read as part of the escape.
    const Case cases[] = {
        {"up", "\x1b[A", true, 3, {0, 72}, false},
        {"down", "\x1b[B", true, 3, {0, 80}, false},
        {"right", "\x1b[C", true, 3, {0, 77}, false},
        {"left", "\x1b[D", true, 3, {0, 75}, false},
        {"up, application mode", "\x1bOA", true, 3, {0, 72}, false},
        {"left, application mode", "\x1bOD", true, 3, {0, 75}, false},
        {"home CSI H", "\x1b[H", true, 3, {0, 71}, false},
        {"end CSI F", "\x1b[F", true, 3, {0, 79}, false},
        {"home SS3 H", "\x1bOH", true, 3, {0, 71}, false},
        {"end SS3 F", "\x1bOF", true, 3, {0, 79}, false},
        {"home 1~", "\x1b[1~", true, 4, {0, 71}, false},
        {"home 7~ (rxvt)", "\x1b[7~", true, 4, {0, 71}, false},
        {"end 4~", "\x1b[4~", true, 4, {0, 79}, false},
        {"end 8~ (rxvt)", "\x1b[8~", true, 4, {0, 79}, false},
        {"insert", "\x1b[2~", true, 4, {0, 82}, false},
        {"delete", "\x1b[3~", true, 4, {0, 83}, false},
        {"page up", "\x1b[5~", true, 4, {0, 73}, false},
        {"page down", "\x1b[6~", true, 4, {0, 81}, false},
        {"F1 SS3", "\x1bOP", true, 3, {0, 59}, false},
        {"F2 SS3", "\x1bOQ", true, 3, {0, 60}, false},
        {"F3 SS3", "\x1bOR", true, 3, {0, 61}, false},
        {"F4 SS3", "\x1bOS", true, 3, {0, 62}, false},
        {"F1 11~", "\x1b[11~", true, 5, {0, 59}, false},
        {"F4 14~", "\x1b[14~", true, 5, {0, 62}, false},
        {"F5", "\x1b[15~", true, 5, {0, 63}, false},
        {"F6", "\x1b[17~", true, 5, {0, 64}, false},
        {"F7", "\x1b[18~", true, 5, {0, 65}, false},
        {"F8", "\x1b[19~", true, 5, {0, 66}, false},
        {"F9", "\x1b[20~", true, 5, {0, 67}, false},
        {"F10", "\x1b[21~", true, 5, {0, 68}, false},
        {"F11", "\x1b[23~", true, 5, {0, 133}, false},
        {"F12", "\x1b[24~", true, 5, {0, 134}, false},
        {"F1 Linux console", "\x1b[[A", true, 4, {0, 59}, false},
        {"F5 Linux console", "\x1b[[E", true, 4, {0, 63}, false},
        {"ctrl+up taken as up", "\x1b[1;5A", true, 6, {0, 72}, false},
        {"shift+F1 taken as F1", "\x1b[1;2P", true, 6, {0, 59}, false},
        {"ctrl+delete taken as delete", "\x1b[3;5~", true, 6, {0, 83}, false},
        {"alt+a", "\x1b" "a", true, 2, {0, 30}, false},
        {"alt+q", "\x1bq", true, 2, {0, 16}, false},
        {"alt+z", "\x1bz", true, 2, {0, 44}, false},
        {"alt+M upper case", "\x1bM", true, 2, {0, 50}, false},
        {"alt+p", "\x1bp", true, 2, {0, 25}, false},
        {"alt+l", "\x1bl", true, 2, {0, 38}, false},
        {"only the first key is taken", "\x1b[Ax", true, 3, {0, 72}, false},
    };
    for (const Case& c : cases) check(c);
}

// One call gives at most one key, so \x03y uses one byte and leaves the y. The break key is told
// by its flag alone, with the code list empty. A UTF-8 character is used whole whether or not the
// PC has it: three bytes and no code for \xe2\x82\xac.
TEST(KeyDecode, PlainKeys)
{
    const Case cases[] = {
        {"letter", "y", true, 1, {'y'}, false},
        {"Enter as CR", "\r", true, 1, {13}, false},
        {"Enter as LF", "\n", true, 1, {13}, false},
        {"Backspace as DEL", "\x7f", true, 1, {8}, false},
        {"Backspace as BS", "\b", true, 1, {8}, false},
        {"tab", "\t", true, 1, {9}, false},
        {"ctrl+A", "\x01", true, 1, {1}, false},
        {"Ctrl-C is the break key, no code", "\x03", true, 1, {}, true},
        {"Ctrl-C before a letter: only the break", "\x03y", true, 1, {}, true},
        {"e acute typed as UTF-8 is its PC code", "\xc3\xa9", true, 2, {0x82}, false},
        {"pound sign", "\xc2\xa3", true, 2, {0x9C}, false},
        {"a character the PC lacks gives nothing", "\xe2\x82\xac", true, 3, {}, false},
        {"an invalid byte gives nothing", "\xff", true, 1, {}, false},
        {"no bytes", "", true, 0, {}, false},
    };
    for (const Case& c : cases) check(c);
}

// The same bytes can get two answers, depending on more_may_come. ESC [ uses 0 while more may
// come; after the wait it uses 1 and gives 27, leaving the [ for the next call. ESC O after the
// wait is a complete Alt key instead, so both bytes go. A control byte inside a sequence is not
// swallowed: in ESC [ 1 \x03 three bytes are used and the \x03 stays to be decoded as the break
// key.
TEST(KeyDecode, LoneEscapeAndCutSequences)
{
    const Case cases[] = {
        // While more may come, ESC could open a sequence: wait.
        {"ESC waits", "\x1b", true, 0, {}, false},
        {"ESC alone after the wait is Escape", "\x1b", false, 1, {27}, false},
        {"cut CSI waits", "\x1b[", true, 0, {}, false},
        {"cut CSI after the wait: ESC, the rest stays", "\x1b[", false, 1, {27}, false},
        {"cut parameters wait", "\x1b[2", true, 0, {}, false},
        {"cut F11 waits", "\x1b[23", true, 0, {}, false},
        {"cut modifier waits", "\x1b[1;5", true, 0, {}, false},
        {"cut SS3 waits", "\x1bO", true, 0, {}, false},
        {"ESC O after the wait is Alt+O", "\x1bO", false, 2, {0, 24}, false},
        {"cut Linux F key waits", "\x1b[[", true, 0, {}, false},
        {"cut UTF-8 waits", "\xc3", true, 0, {}, false},
        {"cut UTF-8 after the wait is dropped", "\xc3", false, 1, {}, false},
        {"ESC ESC: the first is Escape", "\x1b\x1b", true, 1, {27}, false},
        {"ESC before a digit is Escape", "\x1b" "1", true, 1, {27}, false},
        // Sequences of no PC key are taken whole and give nothing, never stray letters.
        {"unknown tilde key", "\x1b[99~", true, 5, {}, false},
        {"bracketed paste start", "\x1b[200~", true, 6, {}, false},
        {"unknown final", "\x1b[5Z", true, 4, {}, false},
        {"CSI broken by a control: dropped up to it", "\x1b[1\x03", true, 3, {}, false},
    };
    for (const Case& c : cases) check(c);
}

// Codes rise by one along a row, so a letter's code is its row's first plus its place: p is 16 + 9
// = 25, l is 30 + 8 = 38 and m is 44 + 6 = 50, the values the Alt rows above expect.
TEST(KeyDecode, LetterScanCodesFollowThePcKeyboardRows)
{
    const std::string rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int first[3] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        for (size_t i = 0; i < rows[r].size(); ++i) {
            SCOPED_TRACE(rows[r][i]);
            EXPECT_EQ(letter_scan_code(uint8_t(rows[r][i])), first[r] + int(i));
        }
    // 0 is the answer for a character that is no letter, even for [, which follows Z in ASCII.
    EXPECT_EQ(letter_scan_code('1'), 0);
    EXPECT_EQ(letter_scan_code('['), 0);
}
