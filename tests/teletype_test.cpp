// BIOS teletype output and the text cursor: the screen edges (last column, wrap, scroll on
// the last row, BS at column 0), control codes, graphics modes, and the Hercules routing.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "pc/machine.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"
#include "test_support.h"

namespace {

using TeletypeTest = ProgramTest;

std::vector<uint8_t> pixels_now()
{
    const std::span<const uint8_t> pixels = video_finished_pixels();
    return {pixels.begin(), pixels.end()};
}

struct Cursor {
    int row;
    int column;
};

TEST_F(TeletypeTest, TextModeEdges)
{
    struct Case {
        const char* name;
        Cursor start;
        const char* text;
        Cursor end;
        // Expected cells after the output: row, column, text there.
        int check_row;
        int check_column;
        const char* shown;
    };
    const Case cases[] = {
        {"plain", {3, 5}, "abc", {3, 8}, 3, 5, "abc"},
        {"last column then wrap", {0, 79}, "AB", {1, 1}, 0, 79, "A"},
        {"wrapped part on the next row", {0, 79}, "AB", {1, 1}, 1, 0, "B"},
        {"exactly to the last column", {2, 78}, "xy", {3, 0}, 2, 78, "xy"},
        {"CR goes to column 0", {4, 40}, "ab\rc", {4, 1}, 4, 0, "c"},
        {"LF keeps the column", {4, 40}, "a\nb", {5, 42}, 5, 40, " b"},
        {"BS moves back without erasing", {6, 10}, "ab\bc", {6, 12}, 6, 10, "ac"},
        {"BS at column 0 stays", {7, 0}, "\b\bq", {7, 1}, 7, 0, "q"},
        {"BEL draws nothing", {8, 3}, "a\ab", {8, 5}, 8, 3, "ab"},
        {"codes 128 to 255 are drawn", {9, 0}, "\x8f\xdb\xff", {9, 3}, 9, 0, "\x8f\xdb\xff"},
        {"other control codes are drawn", {10, 0}, "\x01\x1b", {10, 2}, 10, 0, "\x01\x1b"},
        {"LF on the last row scrolls", {24, 5}, "a\n", {24, 6}, 23, 5, "a"},
        {"last cell of the screen scrolls", {24, 79}, "Z", {24, 0}, 23, 79, "Z"},
        {"text past the last row continues on the new last row", {24, 78}, "abcd", {24, 2}, 24, 0, "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_video();
        unsigned long bells = video.bell_count;
        set_cursor(int16_t(c.start.row), int16_t(c.start.column));
        print_text(c.text);
        EXPECT_EQ(video.cursor_row, c.end.row);
        EXPECT_EQ(video.cursor_column, c.end.column);
        std::string shown = c.shown;
        EXPECT_EQ(screen_row(c.check_row).substr(size_t(c.check_column), shown.size()), shown);
        EXPECT_EQ(video.bell_count - bells, std::string(c.text).find('\a') != std::string::npos ? 1u : 0u);
        // The program's cursor keeps the position of the last set_cursor.
        EXPECT_EQ(text_cursor.row, c.start.row);
        EXPECT_EQ(text_cursor.column, c.start.column);
    }
}

TEST_F(TeletypeTest, ScrollMovesTheWholeScreenUp)
{
    set_cursor(0, 0);
    print_text("top");
    set_cursor(1, 0);
    print_text("second");
    set_cursor(24, 0);
    print_text("last\n");
    EXPECT_EQ(screen_row(0).substr(0, 6), "second");
    EXPECT_EQ(screen_row(23).substr(0, 4), "last");
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
}

TEST_F(TeletypeTest, GraphicsModeDrawsGlyphsAndScrollsPixels)
{
    // Mode 4: 40 columns of 8x8 cells, colour 15 masked to 3.
    ASSERT_TRUE(set_video_mode(4));
    video_pixels_for_writing()[video_pixel_index(7, 100)] = 2;  // a plot pixel on text row 12, line 4
    set_cursor(24, 17);
    // The stop question is longer than the 23 columns left: it wraps and scrolls.
    print_text("Stop changing packets to spectrum? (y/n) --> ");
    EXPECT_EQ(video_finished_pixels()[video_pixel_index(7, 92)], 2) << "pixels move up one cell with the text";
    EXPECT_EQ(video_finished_pixels()[video_pixel_index(7, 100)], 0);
    EXPECT_EQ(screen_row(23).substr(17, 23), "Stop changing packets t");
    EXPECT_EQ(screen_row(24).substr(0, 22), "o spectrum? (y/n) --> ");
    EXPECT_EQ(video.cursor_row, 24);
    EXPECT_EQ(video.cursor_column, 22);
    // The 'S' on row 23, column 17 is drawn in colour 3 and nothing else is.
    int lit = 0, wrong = 0;
    for (int y = 23 * 8; y < 24 * 8; ++y)
        for (int x = 17 * 8; x < 18 * 8; ++x) {
            uint8_t p = video_finished_pixels()[video_pixel_index(x, y)];
            lit += p == 3;
            wrong += p != 0 && p != 3;
        }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(wrong, 0);
}

// Every character in the three cell heights, over a screen full of another colour: each
// pixel of the cell is its font bit in the colour or background 0, and nothing outside the
// cell changes.
TEST_F(TeletypeTest, GraphicsGlyphsAreTheirFontPatterns)
{
    struct Case {
        int mode;
        const uint8_t* font;
        int height;
    };
    for (const Case& c : {Case{4, font_8x8, 8}, Case{16, font_8x14, 14}, Case{18, font_8x16, 16}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        ASSERT_NE(set_video_mode(c.mode), 0);
        int wrong = 0;
        for (int ch = 0; ch < 256; ++ch) {
            { const std::span<uint8_t> all = video_pixels_for_writing(); std::fill(all.begin(), all.end(), uint8_t(1)); }
            const int row = 1 + ch % 3, column = 2 + ch % 5;
            // BEL, BS, LF and CR move the cursor instead: 'A' stands in for them.
            const uint8_t drawn = uint8_t(ch == 7 || ch == 8 || ch == 10 || ch == 13 ? 'A' : ch);
            // The colour changes from one character to the next, so the glyphs made for one
            // colour must not be taken for another.
            const uint8_t colours[] = {15, 2, 6, 14};
            const uint8_t color = colours[ch % 4];
            bios_set_cursor(row, column);
            bios_teletype(drawn, color);
            const uint8_t* lines = c.font + c.height * drawn;
            const uint8_t colour = uint8_t(color & video.color_mask);
            for (int cy = 0; cy < c.height; ++cy)
                for (int cx = 0; cx < 8; ++cx) {
                    const uint8_t want = lines[cy] & (0x80 >> cx) ? colour : 0;
                    wrong += video_finished_pixels()[video_pixel_index(column * 8 + cx, row * c.height + cy)] != want;
                }
            // The colour is never 1: every pixel left at 1 is outside the cell.
            const auto untouched = std::ranges::count(video_finished_pixels(), uint8_t(1));
            wrong += untouched != std::ptrdiff_t(video_finished_pixels().size()) - 8 * c.height;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TeletypeTest, SetCursorKeepsBothValuesAndGivesTheBiosTheLowBytes)
{
    set_cursor(300, -1);
    EXPECT_EQ(text_cursor.row, 300);
    EXPECT_EQ(text_cursor.column, -1);
    EXPECT_EQ(video.cursor_row, 300 & 0xFF);
    EXPECT_EQ(video.cursor_column, 0xFF);
}

TEST_F(TeletypeTest, EmptyTextOnlyMovesTheCursors)
{
    set_cursor(5, 6);
    std::string before(reinterpret_cast<const char*>(video.chars.data()), video.chars.size());
    print_text("");
    teletype_print("");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(video.chars.data()), video.chars.size()), before);
    EXPECT_EQ(video.cursor_row, 5);
    EXPECT_EQ(video.cursor_column, 6);
}

TEST_F(TeletypeTest, HerculesRoutingNeedsSelectorAndActivePage)
{
    // Selector 1 with the card back in text mode: the BIOS writes, the program's cursor stays.
    settings.adapter_selector = 1;
    hercules_active = 0;
    set_cursor(2, 3);
    print_text("bios");
    EXPECT_EQ(screen_row(2).substr(3, 4), "bios");
    EXPECT_EQ(text_cursor.row, 2);
    EXPECT_EQ(text_cursor.column, 3);
    // With the graphics page on, the text goes to the page's renderer, not to the BIOS.
    hercules_active = 1;
    set_cursor(4, 0);
    print_text("page");
    EXPECT_EQ(screen_row(4).substr(0, 4), "    ");
    set_cursor(4, 0);
    // teletype_print is the bare BIOS path whatever the display.
    teletype_print("tty");
    EXPECT_EQ(screen_row(4).substr(0, 3), "tty");
    hercules_active = 0;
}

}  // namespace

// A whole text at once against the same bytes one by one, in both text modes, with runs
// that end at the last column, wrap, scroll off the last row, and control codes between:
// every cell, mark and count, and the cursor, must come out the same.
TEST_F(TeletypeTest, TextAtOnceEqualsByteByByte)
{
    struct Outcome {
        std::vector<uint8_t> chars, attrs, written, pixels;
        std::vector<bool> rows_changed;  // stamped above the look at the start
        int row, column;
        unsigned long changes, bells;
    };
    std::mt19937 random(5);
    // Control codes, ordinary characters and bytes with the high bit set; in every other
    // round control codes are rare, so runs of more than sixteen ordinary characters occur.
    const char controls[] = "\a\b\r\n";
    const char ordinary[] = "abcdefghijXYZ 0123456789\x8f\xdb\xff";
    for (int mode : {3, 7, 4, 16, 18}) {
        SCOPED_TRACE(mode);
        machine.adapter = mode == 7 ? AdapterKind::hercules : AdapterKind::vga;
        for (int round = 0; round < (mode == 3 || mode == 7 ? 200 : 40); ++round) {
            SCOPED_TRACE(round);
            std::string text;
            const size_t length = 1 + random() % 300;
            const unsigned control_chance = round % 2 ? 40 : 7;
            for (size_t i = 0; i < length; ++i) {
                if (random() % control_chance == 0) text += controls[random() % (sizeof controls - 1)];
                else text += ordinary[random() % (sizeof ordinary - 1)];
            }
            const int row = int(random() % 27), column = int(random() % 82);
            Outcome outcome[2];
            for (int way = 0; way < 2; ++way) {
                ASSERT_NE(set_video_mode(mode), 0);
                bios_set_cursor(row, column);
                const unsigned long changes = video.change_count, bells = video.bell_count, look = video_look();
                if (way == 0) {
                    for (char c : text) bios_teletype(static_cast<uint8_t>(c), 15);
                } else {
                    bios_teletype_text(text.c_str(), 15);
                }
                std::vector<bool> rows_changed;
                for (unsigned long stamp : video.row_changed) rows_changed.push_back(stamp > look);
                outcome[way] = {video.chars,       video.attrs, video.written, pixels_now(), rows_changed, video.cursor_row,
                                video.cursor_column, video.change_count - changes, video.bell_count - bells};
            }
            EXPECT_EQ(outcome[1].chars, outcome[0].chars);
            EXPECT_EQ(outcome[1].attrs, outcome[0].attrs);
            EXPECT_EQ(outcome[1].written, outcome[0].written);
            EXPECT_TRUE(outcome[1].pixels == outcome[0].pixels) << "pixels";
            EXPECT_EQ(outcome[1].rows_changed, outcome[0].rows_changed);
            EXPECT_EQ(outcome[1].row, outcome[0].row);
            EXPECT_EQ(outcome[1].column, outcome[0].column);
            EXPECT_EQ(outcome[1].changes, outcome[0].changes);
            EXPECT_EQ(outcome[1].bells, outcome[0].bells);
            if (HasFailure()) return;
        }
    }
}
