// The graphics half of the emulated adapter: which modes each adapter accepts and the grid
// of each, clipped solid lines, palettes, and BIOS teletype output drawn into the
// framebuffer with wrap and a scroll that moves the plot up with the text.
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "display/text_output.h"
#include "pc/machine.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/raster/raster.h"
#include "pc/video/video.h"

namespace {

bool lit(int x, int y)
{
    return video_finished_pixels()[video_pixel_index(x, y)] != 0;
}

int lit_count()
{
    return int(std::ranges::count_if(video_finished_pixels(), [](uint8_t p) { return p != 0; }));
}

class VideoGraphicsTest : public ProgramTest {};

TEST_F(VideoGraphicsTest, ModeTablePerAdapter)
{
    struct Case {
        const char* name;
        AdapterKind adapter;
        const char* accepted;  // one letter per mode 3, 4, 6, 7, 16, 18: y accepted
    };
    const Case cases[] = {
        {"vga", AdapterKind::vga, "yyynyy"},
        {"ega", AdapterKind::ega, "yyynyn"},
        {"cga", AdapterKind::cga, "yyynnn"},
        {"hercules", AdapterKind::hercules, "nnnynn"},
        {"none", AdapterKind::none, "nnnnnn"},
    };
    const int modes[] = {3, 4, 6, 7, 16, 18};
    for (const Case& c : cases) {
        machine.adapter = c.adapter;
        reset_video();
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(modes[i]));
            const int before = video.mode;
            const int accepted = set_video_mode(modes[i]);
            EXPECT_EQ(accepted != 0, c.accepted[i] == 'y');
            EXPECT_EQ(video.mode, accepted ? modes[i] : before);
        }
    }
    EXPECT_EQ(set_video_mode(13), 0);  // a mode outside the table
}

TEST_F(VideoGraphicsTest, GridOfEachMode)
{
    struct Case {
        int mode;
        bool graphics;
        int columns, rows, width_px, height_px, cell_height_px;
    };
    const Case cases[] = {
        {3, false, 80, 25, 0, 0, 16},    {4, true, 40, 25, 320, 200, 8},    {6, true, 80, 25, 640, 200, 8},
        {16, true, 80, 25, 640, 350, 14}, {18, true, 80, 30, 640, 480, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NE(set_video_mode(c.mode), 0);
        EXPECT_EQ(video.graphics, c.graphics);
        EXPECT_EQ(video.columns, c.columns);
        EXPECT_EQ(video.rows, c.rows);
        EXPECT_EQ(video.width_px, c.width_px);
        EXPECT_EQ(video.height_px, c.height_px);
        EXPECT_EQ(video.cell_height_px, c.cell_height_px);
        EXPECT_EQ(video_finished_pixels().size(), c.graphics ? size_t(c.width_px) * size_t(c.height_px) + video_frame_slack : 0u);
    }
}

TEST_F(VideoGraphicsTest, PalettesOfTheGraphicsModes)
{
    ASSERT_NE(set_video_mode(4), 0);
    select_palette(3);
    EXPECT_EQ(video_pixel_rgb(0), 0x000000u);
    EXPECT_EQ(video_pixel_rgb(1), 0x55FFFFu);  // light cyan
    EXPECT_EQ(video_pixel_rgb(2), 0xFF55FFu);  // light magenta
    EXPECT_EQ(video_pixel_rgb(3), 0xFFFFFFu);  // white
    ASSERT_NE(set_video_mode(6), 0);
    EXPECT_EQ(video_pixel_rgb(1), 0xFFFFFFu);
    ASSERT_NE(set_video_mode(18), 0);
    EXPECT_EQ(video_pixel_rgb(15), 0xFFFFFFu);
    EXPECT_EQ(video_pixel_rgb(1), 0x0000AAu);
}

TEST_F(VideoGraphicsTest, LinesAreSolidAndClipped)
{
    ASSERT_NE(set_video_mode(18), 0);
    set_draw_color(15);
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        int expected_px;
    };
    const Case cases[] = {
        {"a point", 5, 5, 5, 5, 1},
        {"vertical", 29, 422, 29, 441, 20},
        {"diagonal", 0, 0, 9, 9, 10},
        {"across both side edges", -50, 100, 700, 100, 640},
        {"past the right edge", 630, 3, 655, 3, 10},
        {"past the bottom", 7, 470, 7, 500, 10},
        {"wholly left", -20, 10, -1, 30, 0},
        {"wholly below", 10, 480, 30, 600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { const std::span<uint8_t> all = video_pixels_for_writing(); std::fill(all.begin(), all.end(), 0); }
        move_to(c.x0, c.y0);
        line_to(c.x1, c.y1);
        EXPECT_EQ(lit_count(), c.expected_px);
        EXPECT_EQ(video.pen_x, c.x1);
        EXPECT_EQ(video.pen_y, c.y1);
    }
    // Clipping must not wrap: a line past the right edge of line 3 leaves line 4 blank.
    { const std::span<uint8_t> all = video_pixels_for_writing(); std::fill(all.begin(), all.end(), 0); }
    move_to(630, 3);
    line_to(700, 3);
    for (int x = 0; x < 80; ++x) EXPECT_FALSE(lit(x, 4));
    EXPECT_TRUE(lit(639, 3));
}

TEST_F(VideoGraphicsTest, LinesUseTheDrawingColourMaskedToTheMode)
{
    ASSERT_NE(set_video_mode(4), 0);
    set_draw_color(3);
    move_to(0, 0);
    line_to(3, 0);
    EXPECT_EQ(video_finished_pixels()[0], 3);
    set_draw_color(15);  // four colours only
    EXPECT_EQ(video.draw_color, 3);
}

TEST_F(VideoGraphicsTest, NoLinesInATextMode)
{
    ASSERT_EQ(video.mode, 3);
    const unsigned long changes = video.change_count;
    move_to(0, 0);
    line_to(100, 100);
    EXPECT_TRUE(video_finished_pixels().empty());
    EXPECT_EQ(video.change_count, changes);
}

TEST_F(VideoGraphicsTest, TeletypeDrawsGlyphsWithTheModeFont)
{
    struct Case {
        int mode;
        const uint8_t* font;
        uint8_t color;  // colour 15 masked to the mode's colours
    };
    const Case cases[] = {{4, font_8x8, 3}, {6, font_8x8, 1}, {16, font_8x14, 15}, {18, font_8x16, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NE(set_video_mode(c.mode), 0);
        // A lit background first: the glyph replaces the whole cell.
        { const std::span<uint8_t> all = video_pixels_for_writing(); std::fill(all.begin(), all.end(), 1); }
        bios_set_cursor(2, 3);
        bios_teletype(0x8F, 15);
        const int h = video.cell_height_px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = c.font[0x8F * h + y] & (0x80 >> x);
                EXPECT_EQ(video_finished_pixels()[video_pixel_index(24 + x, 2 * h + y)], on ? c.color : 0);
            }
        EXPECT_EQ(video.chars[size_t(2 * video.columns + 3)], 0x8F);
        EXPECT_EQ(video.written[size_t(2 * video.columns + 3)], 1);
        EXPECT_EQ(video.cursor_column, 4);
    }
}

TEST_F(VideoGraphicsTest, StopQuestionOnTheLastRowScrollsThePlotUp)
{
    // The 320x200 mode has 25 rows of 40 columns: the 45-character question at row 24,
    // column 17 wraps past the last row and moves the whole screen up one 8-line row.
    ASSERT_NE(set_video_mode(4), 0);
    select_palette(3);
    set_draw_color(3);
    move_to(10, 100);
    line_to(200, 100);
    set_cursor(23, 0);
    print_text("675\x8f");
    set_cursor(24, 17);
    print_text("Stop changing packets to spectrum? (y/n) --> ");
    EXPECT_TRUE(lit(10, 92));
    EXPECT_TRUE(lit(200, 92));
    EXPECT_FALSE(lit(10, 100));
    EXPECT_EQ(screen_row(22).substr(0, 4), "675\x8f");
    EXPECT_EQ(screen_row(23).substr(17), "Stop changing packets t");
    EXPECT_EQ(screen_row(24).substr(0, 22), "o spectrum? (y/n) --> ");
    EXPECT_EQ(video.cursor_row, 24);
    EXPECT_EQ(video.cursor_column, 22);
    // The line that scrolled in at the bottom is blank apart from the question's tail.
    for (int y = 192; y < 200; ++y) EXPECT_FALSE(lit(319, y));
}

TEST_F(VideoGraphicsTest, ScrollMovesOneCellHeightInEachMode)
{
    for (int mode : {6, 16, 18}) {
        SCOPED_TRACE(mode);
        ASSERT_NE(set_video_mode(mode), 0);
        const int h = video.cell_height_px;
        move_to(0, 3 * h);
        line_to(639, 3 * h);
        bios_set_cursor(video.rows - 1, 0);
        bios_teletype(10, 15);
        EXPECT_TRUE(lit(300, 2 * h));
        EXPECT_FALSE(lit(300, 3 * h));
        EXPECT_EQ(video.cursor_row, video.rows - 1);
    }
}

// Every pixel of a screen with no blank one: after one or two scrolls each shows what lay
// that many cells below it, and the bottom cell rows of every column are blank; the bytes
// of the buffer outside the screen stay zero. Scrolls enough to use up the slack the
// origin moves in twice, the screen painted afresh and checked across each move back.
TEST_F(VideoGraphicsTest, ScrollMovesEveryPixelAndBlanksTheWholeBottomRow)
{
    for (int mode : {4, 6, 16, 18}) {
        SCOPED_TRACE(mode);
        ASSERT_NE(set_video_mode(mode), 0);
        const int w = video.width_px, h = video.height_px, band = video.cell_height_px;
        auto picture = [&] {
            std::vector<uint8_t> p;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) p.push_back(video_finished_pixels()[video_pixel_index(x, y)]);
            return p;
        };
        auto scroll = [] {
            bios_set_cursor(video.rows - 1, 0);
            bios_teletype(10, 15);
        };
        int moves_back = 0;
        for (int n = 0; moves_back < 2; ++n) {
            const size_t origin = video.frame_origin;
            if (n > 0 && origin + 2 * size_t(band) <= video_frame_slack) {
                scroll();
                moves_back += video.frame_origin < origin;
                continue;
            }
            SCOPED_TRACE(n);
            const std::span<uint8_t> pixels = video_pixels_for_writing();
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    pixels[video_pixel_index(x, y)] = uint8_t(1 + (x * 7 + y * 3 + n) % video.color_mask);
            const std::vector<uint8_t> start = picture();
            const int k = n == 0 ? 1 : 2;
            for (int i = 0; i < k; ++i) {
                const size_t before = video.frame_origin;
                scroll();
                moves_back += video.frame_origin < before;
            }
            const std::vector<uint8_t> now = picture();
            int moved_wrong = 0, not_blank = 0;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    const int from = y + k * band;
                    const size_t at = size_t(x) * size_t(h);
                    if (from < h) moved_wrong += now[at + size_t(y)] != start[at + size_t(from)];
                    else not_blank += now[at + size_t(y)] != 0;
                }
            EXPECT_EQ(moved_wrong, 0);
            EXPECT_EQ(not_blank, 0);
            const std::span<const uint8_t> buffer = video_finished_pixels();
            const auto lit = [](uint8_t p) { return p != 0; };
            EXPECT_EQ(std::count_if(buffer.begin(), buffer.end(), lit), std::count_if(now.begin(), now.end(), lit))
                << "lit bytes outside the screen";
        }
    }
}

TEST_F(VideoGraphicsTest, WrapAfterTheLastColumn)
{
    ASSERT_NE(set_video_mode(18), 0);
    bios_set_cursor(5, 79);
    bios_teletype('A', 15);
    EXPECT_EQ(video.cursor_row, 6);
    EXPECT_EQ(video.cursor_column, 0);
    bios_teletype('B', 15);
    EXPECT_EQ(screen_row(5)[79], 'A');
    EXPECT_EQ(screen_row(6)[0], 'B');
}

}  // namespace

// A reset keeps the record's buffers for the next run but nothing of what they held: after
// text, lines, a plot's polylines still pending, a scroll and mode sets, every cell, pixel
// and per-column record is as after a reset of the untouched adapter.
TEST_F(VideoGraphicsTest, ResetAfterDrawingIsThePowerOnState)
{
    auto state = [] {
        return std::make_tuple(video.mode, video.graphics, video.columns, video.rows, video.width_px,
                               video.height_px, video.cursor_row, video.cursor_column, video.chars, video.attrs,
                               video.written, video.frame, video.row_changed, video.placements, video.draw_color,
                               video.pen_x, video.pen_y, video.palette, video.change_count, raster.intact_cells,
                               raster.glyphs_stored, raster.glyph_colour, raster.spans_pending, raster.column_written,
                               raster.band_top, raster.band_bottom,
                               std::string(reinterpret_cast<const char*>(raster.pending.data()),
                                           raster.pending.size() * sizeof(PendingSpans)));
    };
    reset_video();
    const auto power_on = state();
    for (int mode : {18, 4, 16}) {
        ASSERT_NE(set_video_mode(mode), 0);
        set_draw_color(2);
        move_to(3, 4);
        line_to(300, 150);
        const int16_t xs[] = {10, 11, 12, 13}, ys[] = {40, 90, 20, 60};
        polyline(xs, ys, 4);
        bios_set_cursor(video.rows - 1, 5);
        for (char c : std::string("scrolled\n")) bios_teletype(uint8_t(c), 3);
    }
    reset_video();
    EXPECT_TRUE(state() == power_on);
    EXPECT_EQ(video.frame.size(), 0u) << "text mode: no pixels";
}
