// What the live mirror shows for each cell: glyphs where teletype wrote, braille for
// pixels (sub-block edges of 8, 14 and 16 line cells), the Hercules pages, and that no
// byte of a capture ever comes out as a terminal control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/hercules.h"
#include "display/text_output.h"
#include "host/views/terminal/cp437_unicode.h"
#include "host/views/terminal/terminal_cells.h"
#include "pc/video/hercules_card.h"
#include "pc/video/video.h"
#include "test_support.h"

namespace {

class MirrorCells : public ProgramTest {};

void set_pixel(int x, int y, uint8_t colour)
{
    set_draw_color(colour);
    move_to(x, y);
    line_to(x, y);
}

void teletype_at(int row, int column, const std::string& bytes)
{
    bios_set_cursor(row, column);
    for (char c : bytes) bios_teletype(uint8_t(c), 15);
}

// Every code point of UTF-8 text; fails the test on a broken sequence.
std::u32string code_points(const std::string& text)
{
    std::u32string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        char32_t u = 0;
        size_t n = utf8_decode(p, left, &u);
        EXPECT_NE(n, 0u);
        if (n == 0) break;
        out += u;
        p += n;
        left -= n;
    }
    return out;
}

bool is_control(char32_t u)
{
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

// A header text as hostile as a capture can bring: CSI, OSC, a C1 CSI, shift-out, DEL.
const std::string hostile_header =
    "Spect\x1b[2J\x1b]0;owned\x07\x9b" "31m\x0e\x0f\x7f\x1b" "c\x84\x90\x9f\x01\x1f end";

void expect_no_controls(const std::string& row_text)
{
    EXPECT_EQ(row_text.find('\x1b'), std::string::npos);
    for (char32_t u : code_points(row_text)) EXPECT_FALSE(is_control(u)) << std::hex << uint32_t(u);
}

}  // namespace

TEST_F(MirrorCells, HeaderTextFullOfEscapeBytesComesOutAsGlyphsOnly)
{
    for (int mode : {18, 16, 4, 3}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(set_video_mode(mode));
        teletype_at(14, 0, hostile_header);
        std::string row = mirror_row_text(14, false);
        expect_no_controls(row);
        std::u32string shown = code_points(row);
        EXPECT_EQ(shown.substr(0, 7), U"Spect←[") << "ESC is drawn as the PC's left arrow";
        EXPECT_NE(shown.find(U"¢31m"), std::u32string::npos) << "9Bh is the cent sign, not a CSI";
        for (char c : mirror_row_text(14, true)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
    }
}

TEST_F(MirrorCells, HerculesTextPageWithEscapeBytesComesOutAsGlyphsOnly)
{
    port_out(0x3BF, 0x00);
    port_out(0x3B8, 0x28);
    for (size_t i = 0; i < hostile_header.size(); ++i) {
        hercules_card.memory[2 * (14 * 80 + i)] = uint8_t(hostile_header[i]);
        hercules_card.memory[2 * (14 * 80 + i) + 1] = 0x07;
    }
    MirrorShape shape = mirror_shape();
    EXPECT_TRUE(shape.from_hercules);
    EXPECT_EQ(shape.columns, 80);
    EXPECT_EQ(shape.rows, 25);
    expect_no_controls(mirror_row_text(14, false));
    EXPECT_EQ(code_points(mirror_row_text(14, false)).substr(0, 6), U"Spect←");
}

TEST_F(MirrorCells, ShapeFollowsTheModeAndTheCard)
{
    struct Case {
        int mode;
        int columns, rows;
        bool graphics;
    };
    const Case cases[] = {{3, 80, 25, false}, {4, 40, 25, true}, {6, 80, 25, true}, {16, 80, 25, true}, {18, 80, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(set_video_mode(c.mode));
        MirrorShape s = mirror_shape();
        EXPECT_EQ(s.columns, c.columns);
        EXPECT_EQ(s.rows, c.rows);
        EXPECT_EQ(s.graphics, c.graphics);
        EXPECT_FALSE(s.from_hercules);
        EXPECT_EQ(mirror_row_text(c.rows - 1, false), std::string(size_t(c.columns), ' '));
    }
    port_out(0x3BF, 0x03);
    port_out(0x3B8, 0x0A);
    MirrorShape s = mirror_shape();
    EXPECT_TRUE(s.from_hercules);
    EXPECT_TRUE(s.graphics);
    EXPECT_EQ(s.columns, 90);
    EXPECT_EQ(s.rows, 25);
    ASSERT_TRUE(set_video_mode(18));  // a mode set gives the screen back to the adapter
    EXPECT_FALSE(mirror_shape().from_hercules);
}

// Dots: 1 (0,0) 2 (0,1) 3 (0,2) 7 (0,3) in the left half, 4 5 6 8 in the right half.
TEST_F(MirrorCells, PixelsAsBrailleAtTheSubBlockEdges)
{
    struct Case {
        const char* name;
        int mode;
        int x, y;
        int row, column;
        char32_t glyph;
    };
    const Case cases[] = {
        {"mode 18 top left", 18, 0, 0, 0, 0, 0x2801},
        {"mode 18 last left pixel of the left half", 18, 3, 3, 0, 0, 0x2801},
        {"mode 18 first pixel of the right half", 18, 4, 0, 0, 0, 0x2808},
        {"mode 18 line 4 is the second dot row", 18, 0, 4, 0, 0, 0x2802},
        {"mode 18 bottom right of a cell", 18, 7, 15, 0, 0, 0x2880},
        {"mode 18 last row of the screen", 18, 639, 479, 29, 79, 0x2880},
        {"mode 16 line 2 is still the first dot row", 16, 0, 2, 0, 0, 0x2801},
        {"mode 16 line 3 is the second dot row", 16, 0, 3, 0, 0, 0x2802},
        {"mode 16 line 13 is the last dot row", 16, 0, 13, 0, 0, 0x2840},
        {"mode 16 line 14 is the next cell row", 16, 0, 14, 1, 0, 0x2801},
        {"mode 6 line 7 is the last dot row", 6, 8, 7, 0, 1, 0x2840},
        {"mode 4 right half, 40 columns", 4, 319, 199, 24, 39, 0x2880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_video_mode(c.mode));
        set_pixel(c.x, c.y, 1);
        EXPECT_EQ(mirror_cell(c.row, c.column).glyph, c.glyph);
    }
}

TEST_F(MirrorCells, AFullCellIsAllDotsAndTakesThePixelColour)
{
    ASSERT_TRUE(set_video_mode(18));
    set_draw_color(12);
    for (int y = 16; y < 32; ++y) {
        move_to(8, y);
        line_to(15, y);
    }
    MirrorCell cell = mirror_cell(1, 1);
    EXPECT_EQ(cell.glyph, char32_t(0x28FF));
    EXPECT_EQ(cell.fg, 12);
    EXPECT_EQ(mirror_cell(1, 0).glyph, U' ') << "an empty cell is a blank, not an empty braille pattern";
    EXPECT_EQ(mirror_cell(1, 2).glyph, U' ');
}

TEST_F(MirrorCells, WrittenCellsShowTheirCharacterOverPixels)
{
    ASSERT_TRUE(set_video_mode(18));
    set_pixel(8 * 5 + 2, 16 * 23 + 3, 15);   // a plot pixel in the cell after the text
    teletype_at(23, 0, "Do y\x8f");
    EXPECT_EQ(code_points(mirror_row_text(23, false)).substr(0, 6), U"Do yÅ⠁");
    EXPECT_EQ(mirror_cell(23, 0).fg, 15);
    // The 46 spaces that erase a question are written cells too: blank, whatever lay under.
    teletype_at(23, 0, "      ");
    EXPECT_EQ(mirror_cell(23, 5).glyph, U' ');
}

TEST_F(MirrorCells, TextModeAttributes)
{
    ASSERT_TRUE(set_video_mode(3));
    teletype_at(0, 0, "A");
    MirrorCell a = mirror_cell(0, 0);
    EXPECT_EQ(a.glyph, U'A');
    EXPECT_EQ(a.fg, 7);
    EXPECT_EQ(a.bg, 0);
    video.attrs[1] = 0x1E;
    video.chars[1] = 'B';
    MirrorCell b = mirror_cell(0, 1);
    EXPECT_EQ(b.fg, 14);
    EXPECT_EQ(b.bg, 1);
    MirrorShape s = mirror_shape();
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(s.cursor_column, 1);
}

TEST_F(MirrorCells, HerculesGraphicsPageInterleave)
{
    port_out(0x3BF, 0x03);
    port_out(0x3B8, 0x0A);
    // Line y lies at 8192 * (y % 4) + 90 * (y / 4); bit 7 is the leftmost pixel.
    hercules_card.memory[0] = 0x80;                                // (0, 0)
    hercules_card.memory[8192 * 3 + 90 * 86 + 89] = 0x01;          // (719, 347), the last pixel
    hercules_card.memory[8192 * 2 + 90 * 3 + 1] = 0x08;            // (12, 14): row 1, column 1
    EXPECT_EQ(mirror_cell(0, 0).glyph, char32_t(0x2801));
    EXPECT_EQ(mirror_cell(24, 89).glyph, char32_t(0x2880));
    EXPECT_EQ(mirror_cell(1, 1).glyph, char32_t(0x2808));
    EXPECT_EQ(mirror_cell(0, 1).glyph, U' ');
    port_out(0x3B8, 0x02);  // video off: the card shows nothing
    EXPECT_EQ(mirror_cell(0, 0).glyph, U' ');
}

TEST_F(MirrorCells, HerculesTextAttributesAndTheBiosTextBehind)
{
    ASSERT_TRUE(set_video_mode(3));
    port_out(0x3BF, 0x00);
    port_out(0x3B8, 0x28);
    for (int i = 0; i < 2000; ++i) {
        hercules_card.memory[2 * i] = ' ';
        hercules_card.memory[2 * i + 1] = 0x07;
    }
    struct Case {
        uint8_t attr;
        bool shown;
        uint8_t style;
        uint8_t fg;
    };
    const Case cases[] = {{0x07, true, 0, 7}, {0x0F, true, 0, 15}, {0x70, true, cell_reverse, 7},
                          {0x01, true, cell_underline, 7}, {0x00, false, 0, 7}, {0x88, false, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.attr));
        hercules_card.memory[0] = 'X';
        hercules_card.memory[1] = c.attr;
        MirrorCell cell = mirror_cell(0, 0);
        EXPECT_EQ(cell.glyph, c.shown ? U'X' : U' ');
        EXPECT_EQ(cell.style, c.style);
        EXPECT_EQ(cell.fg, c.fg);
    }
    // The critical-error dialogue is written by the BIOS teletype after the card went back
    // to text mode: the blank page cells show it.
    teletype_at(2, 0, "R)etry");
    EXPECT_EQ(mirror_row_text(2, false).substr(0, 6), "R)etry");
}

TEST_F(MirrorCells, EgaColoursMapToThemselves)
{
    for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(rgb_to_ega(video_text_rgb(i)), i);
    EXPECT_EQ(rgb_to_ega(0xFEFEFE), 15);
}

TEST_F(MirrorCells, TextOnTheHerculesGraphicsPageReadsAsText)
{
    hercules_graphics_on();
    move_to(0, 0);
    hercules_line(0, 14 * 14 + 5, 719, 14 * 14 + 5);  // a plot line through row 14 first
    set_cursor(14, 0);
    hercules_print(hostile_header.c_str());
    set_cursor(23, 85);
    hercules_print("10800\x8f");                        // wraps: the unit sign lands on row 24
    std::string row = mirror_row_text(14, false);
    expect_no_controls(row);
    EXPECT_EQ(code_points(row).substr(0, 7), U"Spect←[");
    EXPECT_EQ(code_points(mirror_row_text(23, false)).substr(85), U"10800");
    EXPECT_EQ(mirror_cell(24, 0).glyph, U'Å');
    EXPECT_EQ(mirror_cell(14, 60).glyph, char32_t(0x2800 + 0x02 + 0x10)) << "the line beside the text stays pixels";
    std::vector<TextRun> runs;
    std::vector<uint8_t> cells;
    mirror_text_runs(23, runs, cells);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].column, 85);
    EXPECT_EQ(runs[0].length, 5);
    mirror_text_runs(24, runs, cells);
    EXPECT_TRUE(runs.empty()) << "a glyph alone on its row is taken for pixels";
    EXPECT_EQ(cells[0], 0);
}

TEST_F(MirrorCells, TextRunsKeepWhatWasWrittenFromOnePlaceTogether)
{
    ASSERT_TRUE(set_video_mode(16));
    const char* labels[] = {"675\x8f", "1350\x8f", "2025\x8f", "2700\x8f"};
    for (int i = 0; i < 4; ++i) {
        set_cursor(23, int16_t(5 * i));
        print_text(labels[i]);
    }
    std::vector<TextRun> runs;
    std::vector<uint8_t> cells;
    auto as_pairs = [&] {
        std::vector<std::pair<int, int>> out;
        for (const TextRun& r : runs) out.emplace_back(r.column, r.length);
        return out;
    };
    mirror_text_runs(23, runs, cells);
    EXPECT_EQ(as_pairs(), (std::vector<std::pair<int, int>>{{0, 4}, {5, 5}, {10, 5}, {15, 5}})) << "a label each";
    EXPECT_EQ(cells[4], 0) << "the cell between the first two labels was never written";
    // A prompt written later over the first labels is one run with what is left of them.
    set_cursor(23, 0);
    print_text("Do you wish");
    mirror_text_runs(23, runs, cells);
    EXPECT_EQ(as_pairs(), (std::vector<std::pair<int, int>>{{0, 20}}));
    // Figures apart by two blanks are one run; trailing blanks are no part of it.
    set_cursor(24, 0);
    print_text("average  1.00  stddev    ");
    mirror_text_runs(24, runs, cells);
    EXPECT_EQ(as_pairs(), (std::vector<std::pair<int, int>>{{0, 21}}));
    EXPECT_TRUE(mirror_text_cell(24, 0));
    EXPECT_FALSE(mirror_text_cell(24, 7)) << "a blank holds no text";
    mirror_text_runs(10, runs, cells);
    EXPECT_TRUE(runs.empty());
}

TEST_F(MirrorCells, ADotIsLitWhenAnyPixelOfItsBoxIsButNotForACharactersOwnPixels)
{
    ASSERT_TRUE(set_video_mode(18));
    const int x_edges[3] = {96, 100, 104};
    const int y_edges[5] = {192, 196, 200, 204, 208};
    EXPECT_EQ(mirror_dots(x_edges, y_edges, nullptr).glyph, U' ');
    set_pixel(103, 203, 12);
    MirrorCell one = mirror_dots(x_edges, y_edges, nullptr);
    EXPECT_EQ(one.glyph, char32_t(0x2820)) << "one pixel of 64 lights the dot of its box";
    EXPECT_EQ(one.fg, 12);
    // A box of one pixel, on a view larger than the screen.
    const int one_x[3] = {103, 103, 104};
    const int one_y[5] = {203, 203, 203, 203, 204};
    EXPECT_EQ(mirror_dots(one_x, one_y, nullptr).glyph, char32_t(0x28FF)) << "every dot of the pixel's boxes";
    // A written character: its own pixels are text, a line drawn over the cell is not.
    teletype_at(0, 0, "A");
    std::vector<TextRun> runs;
    std::vector<uint8_t> row0;
    mirror_text_runs(0, runs, row0);
    std::vector<uint8_t> mask(size_t(80 * 30), 0);
    std::copy(row0.begin(), row0.end(), mask.begin());
    const int cell_x[3] = {0, 4, 8};
    const int cell_y[5] = {0, 4, 8, 12, 16};
    EXPECT_NE(mirror_dots(cell_x, cell_y, nullptr).glyph, U' ');
    EXPECT_EQ(mirror_dots(cell_x, cell_y, &mask).glyph, U' ');
    set_pixel(0, 0, 15);  // the top line of the 8x16 A is empty
    EXPECT_EQ(mirror_dots(cell_x, cell_y, &mask).glyph, char32_t(0x2801));
}
