// Code page 437 as Unicode: the PC's glyphs, never a control, and the way back for keys.
#include <gtest/gtest.h>

#include <set>

#include "host/views/terminal/cp437_unicode.h"

// Checks the mapping between code page 437 and Unicode from both ends: sampled glyphs first, then
// sweeps over all 256 codes for properties the samples can't prove. The reverse and ASCII tests
// feed on the output of cp437_to_unicode, so a wrong glyph can fail several tests at once. The
// last test covers UTF-8 by itself, including input that stops mid-character.
TEST(Cp437, GlyphsOfTheControlCodesAndTheUpperHalf)
{
    struct Case {
        uint8_t code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x00, U' '},    {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x08, U'◘'},
        {0x0A, U'◙'},    {0x0D, U'♪'}, {0x10, U'►'}, {0x13, U'‼'}, {0x14, U'¶'}, {0x15, U'§'},
        {0x1A, U'→'},    {0x1B, U'←'}, {0x1C, U'∟'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},
        {0x7E, U'~'},    {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x8F, U'Å'}, {0x9E, U'₧'}, {0x9F, U'ƒ'},
        {0xA9, U'⌐'},    {0xB0, U'░'}, {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'},
        {0xDF, U'▀'},    {0xE0, U'α'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF8, U'°'}, {0xFA, U'·'},
        {0xFE, U'■'},    {0xFF, 0x00A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(cp437_to_unicode(c.code), c.glyph);
    }
}

// A glyph that were a control (C0, DEL or C1) would reach the terminal as one.
TEST(Cp437, NoCodeMapsToAControlAndEveryCodeButZeroIsDistinct)
{
    std::set<char32_t> seen;
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        char32_t u = cp437_to_unicode(uint8_t(c));
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0));
        // Code 0 shows as a space, just as 0x20 does, so inserting it would make 0x20 look like a
        // duplicate.
        if (c != 0) {
            EXPECT_TRUE(seen.insert(u).second);
        }
    }
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(cp437_to_unicode(uint8_t(c)), char32_t(c));
}

TEST(Cp437, UnicodeBackToTheCode)
{
    // Starts at 1 because a space can go back to only one code, and that must be 0x20.
    for (int c = 1; c < 256; ++c) {
        SCOPED_TRACE(c);
        uint8_t code = 0;
        ASSERT_EQ(unicode_to_cp437(cp437_to_unicode(uint8_t(c)), &code), 1);
        EXPECT_EQ(code, c);
    }
    uint8_t code = 0;
    // Beta is accepted as a second way in to 0xE1, whose own glyph is the sharp s.
    EXPECT_EQ(unicode_to_cp437(U'β', &code), 1);
    EXPECT_EQ(code, 0xE1);
    EXPECT_EQ(unicode_to_cp437(U'€', &code), 0);
    EXPECT_EQ(unicode_to_cp437(0x1B, &code), 0);   // controls stay keys of their own
    // The argument is a Unicode value, so 0x9B here is a C1 control, not the glyph of code 0x9B.
    EXPECT_EQ(unicode_to_cp437(0x9B, &code), 0);
}

TEST(Cp437, AsciiStandInsArePrintable)
{
    for (int c = 0; c < 256; ++c) {
        char a = ascii_stand_in(cp437_to_unicode(uint8_t(c)));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;
    }
    EXPECT_EQ(ascii_stand_in(U'é'), 'e');
    EXPECT_EQ(ascii_stand_in(U'Ü'), 'U');
    EXPECT_EQ(ascii_stand_in(U'─'), '-');
    // Braille cells: one with a dot set gives a visible mark, the empty one a space.
    EXPECT_EQ(ascii_stand_in(0x2801), '#');
    EXPECT_EQ(ascii_stand_in(0x2800), ' ');
}

TEST(Cp437, Utf8RoundTripAndCutCharacters)
{
    // Encoded lengths are 1, 2, 3, 3 and 4 bytes, so each UTF-8 length is met.
    const char32_t samples[] = {U'A', U'é', U'☺', 0x28FF, 0x1F600};
    for (char32_t u : samples) {
        char bytes[4];
        size_t n = utf8_encode(u, bytes);
        char32_t back = 0;
        EXPECT_EQ(utf8_decode(reinterpret_cast<const uint8_t*>(bytes), n, &back), n);
        EXPECT_EQ(back, u);
        // Every proper prefix must return 0, meaning more bytes are needed; 'A' has none.
        for (size_t cut = 1; cut < n; ++cut)
            EXPECT_EQ(utf8_decode(reinterpret_cast<const uint8_t*>(bytes), cut, &back), 0u) << cut;
    }
    // 0xE2 opens a three-byte sequence but 0x41 cannot continue it; only the bad byte is consumed,
    // leaving the 'A' to be decoded next.
    const uint8_t broken[] = {0xE2, 0x41};
    char32_t u = 0;
    EXPECT_EQ(utf8_decode(broken, 2, &u), 1u);
    EXPECT_EQ(u, char32_t(0xFFFD));
}
