// The glyph renderer on the Hercules graphics page: the cursor rules (no scroll, BS, CR,
// LF, FF, BEL, TAB), the cell of 14 scan lines stretched from 8 pattern rows at its
// interleaved offsets, whole-byte replacement, and codes above 127.
#include "test_support.h"

#include <vector>

#include "display/hercules.h"
#include "display/text_output.h"
#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

namespace {

class HerculesPrintTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        hercules_graphics_on();
    }
};

// Offset of scan line y's byte at column c, straight from the page layout.
size_t cell_byte(int y, int column)
{
    return size_t(8192 * (y % 4) + 90 * (y / 4) + column);
}

// The 14 lines a code's cell must hold: each pair of pattern rows as first, both, second.
std::vector<uint8_t> expected_cell(uint8_t code)
{
    const uint8_t* p = font_8x8 + 8 * code;
    std::vector<uint8_t> lines;
    for (int pair = 0; pair < 4; ++pair) {
        lines.push_back(p[2 * pair]);
        lines.push_back(uint8_t(p[2 * pair] | p[2 * pair + 1]));
        lines.push_back(p[2 * pair + 1]);
    }
    lines.push_back(0);
    lines.push_back(0);
    return lines;
}

std::vector<uint8_t> cell_on_page(int row, int column)
{
    std::vector<uint8_t> lines;
    for (int i = 0; i < 14; ++i) lines.push_back(hercules_card.memory[cell_byte(14 * row + i, column)]);
    return lines;
}

struct Cell {
    int row;
    int column;
    int code;  // -1: blank cell
};

TEST_F(HerculesPrintTest, CursorRulesAndCells)
{
    struct Case {
        const char* name;
        int16_t row, column;
        const char* text;
        int16_t want_row, want_column;
        unsigned long want_bells;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        {"A B CR LF at row 0", 0, 0, "AB\r\n", 1, 0, 0, {{0, 0, 'A'}, {0, 1, 'B'}, {0, 2, -1}, {1, 0, -1}}},
        {"character at column 89 wraps", 5, 89, "Z", 6, 0, 0, {{5, 89, 'Z'}, {6, 0, -1}}},
        {"column 89 on row 24 stays on row 24", 24, 89, "Z", 24, 0, 0, {{24, 89, 'Z'}, {24, 0, -1}}},
        {"past the last cell writes over row 24", 24, 89, "YQ", 24, 1, 0, {{24, 89, 'Y'}, {24, 0, 'Q'}}},
        {"LF on row 24", 24, 30, "\n", 24, 0, 0, {{24, 0, -1}}},
        {"LF then text on row 24", 24, 3, "K\nL", 24, 1, 0, {{24, 3, 'K'}, {24, 0, 'L'}}},
        {"BS at 5", 7, 5, "\b", 7, 4, 0, {{7, 4, -1}}},
        {"BS at 0", 7, 0, "\b", 7, 0, 0, {{7, 0, -1}}},
        {"BS steps back onto the text", 7, 0, "yes\b\bo", 7, 2, 0, {{7, 0, 'y'}, {7, 1, 'o'}, {7, 2, 's'}}},
        {"CR", 9, 40, "\r", 9, 0, 0, {}},
        {"BEL rings, moves on, keeps the cell", 3, 5, "X\b\a", 3, 6, 1, {{3, 5, 'X'}, {3, 6, -1}}},
        {"BEL at column 89 wraps", 3, 89, "\a", 4, 0, 1, {{3, 89, -1}}},
        {"FF goes home without erasing", 10, 9, "Q\f", 0, 0, 0, {{10, 9, 'Q'}, {0, 0, -1}}},
        {"a glyph over a glyph leaves no trace", 2, 2, "W\bI", 2, 3, 0, {{2, 2, 'I'}}},
        {"TAB to the next multiple of 8", 0, 3, "\t", 0, 8, 0, {{0, 3, -1}}},
        {"TAB on a multiple of 8", 0, 8, "\t", 0, 16, 0, {}},
        {"TAB from 85 reaches 88", 4, 85, "\t", 4, 88, 0, {}},
        {"TAB from 88 wraps", 4, 88, "\t", 5, 0, 0, {}},
        {"TAB from 89 wraps", 4, 89, "\t", 5, 0, 0, {}},
        {"TAB past column 89 on row 24", 24, 88, "\t", 24, 0, 0, {}},
        {"ROM control-code patterns are drawn", 0, 0, "\x01\x0e\x1f", 0, 3, 0, {{0, 0, 1}, {0, 1, 14}, {0, 2, 31}}},
        {"last axis label wraps, unit on row 24", 23, 85, "10800\x8f", 24, 1, 0,
         {{23, 85, '1'}, {23, 89, '0'}, {24, 0, 0x8F}}},
        {"codes above 127 from the host font", 12, 0, "\xdb\xfe", 12, 2, 0, {{12, 0, 0xDB}, {12, 1, 0xFE}}},
        {"empty string", 6, 7, "", 6, 7, 0, {{6, 7, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hercules_graphics_on();
        unsigned long bells = video.bell_count;
        set_cursor(c.row, c.column);
        hercules_print(c.text);
        EXPECT_EQ(text_cursor.row, c.want_row);
        EXPECT_EQ(text_cursor.column, c.want_column);
        EXPECT_EQ(video.bell_count - bells, c.want_bells);
        for (const Cell& cell : c.cells) {
            SCOPED_TRACE(testing::Message() << "cell " << cell.row << "," << cell.column);
            std::vector<uint8_t> want = cell.code < 0 ? std::vector<uint8_t>(14, 0) : expected_cell(uint8_t(cell.code));
            EXPECT_EQ(cell_on_page(cell.row, cell.column), want);
        }
    }
}

TEST_F(HerculesPrintTest, GlyphBytesAtTheirInterleavedOffsets)
{
    // Row 1 covers scan lines 14 to 27, so the cell crosses all four banks three times.
    const uint8_t* p = font_8x8 + 8 * 'A';
    struct Line {
        size_t offset;
        uint8_t value;
    };
    const Line lines[14] = {
        {16661, p[0]}, {24853, uint8_t(p[0] | p[1])}, {367, p[1]},  {8559, p[2]},
        {16751, uint8_t(p[2] | p[3])}, {24943, p[3]}, {457, p[4]},  {8649, uint8_t(p[4] | p[5])},
        {16841, p[5]}, {25033, p[6]}, {547, uint8_t(p[6] | p[7])},  {8739, p[7]},
        {16931, 0},    {25123, 0},
    };
    // Lines 12 and 13 are blank whatever stood there.
    hercules_card.memory[16931] = 0xFF;
    hercules_card.memory[25123] = 0xFF;
    set_cursor(1, 7);
    hercules_print("A");
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hercules_card.memory[lines[i].offset], lines[i].value);
        // The neighbouring columns are not touched.
        EXPECT_EQ(hercules_card.memory[lines[i].offset - 1], 0);
        EXPECT_EQ(hercules_card.memory[lines[i].offset + 1], 0);
    }
    size_t lit = 0;
    for (size_t i = 0; i < hercules_page_bytes; ++i) lit += hercules_card.memory[i] != 0;
    size_t want_lit = 0;
    for (const Line& l : lines) want_lit += l.value != 0;
    EXPECT_EQ(lit, want_lit);  // nothing written anywhere else on the page
}

TEST_F(HerculesPrintTest, RowTwentyFourEndsBelowTheDisplayedLines)
{
    // Lines 348 and 349 (offsets 7830 + c and 16022 + c) are the cell's blank lines.
    hercules_card.memory[7830 + 4] = 0xFF;
    hercules_card.memory[16022 + 4] = 0xFF;
    set_cursor(24, 4);
    hercules_print("\xdb");  // the full block: every pattern row lit
    EXPECT_EQ(hercules_card.memory[cell_byte(336, 4)], font_8x8[8 * 0xDB]);
    EXPECT_EQ(hercules_card.memory[cell_byte(347, 4)], font_8x8[8 * 0xDB + 7]);
    EXPECT_EQ(hercules_card.memory[7830 + 4], 0);
    EXPECT_EQ(hercules_card.memory[16022 + 4], 0);
}

TEST_F(HerculesPrintTest, PositionOffTheGridDrawsNothing)
{
    // set_cursor can be given any position; the renderer must not write outside the grid.
    const int16_t positions[][2] = {{25, 0}, {-1, 0}, {0, 90}, {0, -1}, {30000, 30000}};
    for (const auto& at : positions) {
        SCOPED_TRACE(testing::Message() << at[0] << "," << at[1]);
        hercules_graphics_on();
        set_cursor(at[0], at[1]);
        hercules_print("\xdb");
        size_t lit = 0;
        for (size_t i = 0; i < hercules_memory_bytes; ++i) lit += hercules_card.memory[i] != 0;
        EXPECT_EQ(lit, 0u);
    }
}

}  // namespace
