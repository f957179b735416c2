// BIOS teletype output and the text cursor: the screen edges (last column, wrap, scroll on
// the last row, BS at column 0), control codes, graphics modes, and the Hercules routing.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "host/terminal/terminal_cells.h"
#include "pc/machine.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/raster/raster.h"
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

// The same text again at the same place leaves intact cells alone, and the plot's column
// spans stay pending until something looks at or draws on the pixels: whatever comes in
// between (text, the plot's column path, lines, polylines the column path leaves to the
// lines, other colours, palettes, scrolling, mode sets, the terminal view and the pixels
// read mid-way), the screen must come out as when every character and every span is drawn
// at once, and so must everything read from it on the way.
TEST_F(TeletypeTest, RedrawnTextAndPendingSpansEqualDrawingEverythingAtOnce)
{
    struct Outcome {
        std::vector<uint8_t> chars, written, pixels;
        int row, column;
        std::vector<uint32_t> looks;  // what was read mid-way: view cells and pixels
    };
    struct Way {
        bool reuse;
        bool defer;
    };
    // The first draws everything at once; the others are compared with it.
    const Way ways[] = {{false, false}, {true, true}, {true, false}, {false, true}};
    const char* const texts[] = {"Spectrum 3  blocks 0-2\r\n", "Spectrum 3  blocks 0-2", "Spectrum 4", "AB", "\x8f ok"};
    for (int mode : {4, 6, 16, 18}) {
        SCOPED_TRACE(mode);
        machine.adapter = AdapterKind::vga;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            Outcome outcome[std::size(ways)];
            for (size_t way = 0; way < std::size(ways); ++way) {
                std::mt19937 random(unsigned(100 + round));
                raster_glyph_reuse = ways[way].reuse;
                raster_defer_spans = ways[way].defer;
                ASSERT_NE(set_video_mode(mode), 0);
                std::vector<uint32_t> looks;
                // The chunks drawn so far, to draw some again the same: one drawn before in the
                // same place changes no pixel unless something else drew there since.
                struct Chunk {
                    std::vector<int16_t> xs, ys;
                    int colour;
                };
                std::vector<Chunk> chunks;
                for (int step = 0; step < 200; ++step) {
                    const int w = video.width_px, h = video.height_px;
                    const unsigned kind = random() % 16;
                    if (kind < 5) {
                        // Text at one of a few places, so the same characters come again.
                        const int places[][2] = {{14, 0}, {14, 3}, {video.rows - 1, 30}, {2, 9}};
                        const auto& at = places[random() % 4];
                        const uint8_t colours[] = {15, 15, 2, 14};
                        bios_set_cursor(at[0], at[1]);
                        bios_teletype_text(texts[random() % 5], colours[random() % 4]);
                    } else if (kind < 8 && !chunks.empty()) {
                        // A chunk drawn before, the same again, now and then in another colour.
                        Chunk again = random() % 2 ? chunks.back() : chunks[random() % chunks.size()];
                        set_draw_color(random() % 8 ? again.colour : int(random() % 16));
                        if (random() % 4 == 0 && again.xs.size() > 2) {
                            // The same heights from the same first column, but one step moved.
                            const size_t at = 1 + random() % (again.xs.size() - 2);
                            const int across = again.xs[at + 1] - again.xs[at - 1];
                            if (across == 1) again.xs[at] = int16_t(again.xs[at] == again.xs[at - 1] ? again.xs[at] + 1 : again.xs[at] - 1);
                        }
                        polyline(again.xs.data(), again.ys.data(), int(again.xs.size()));
                    } else if (kind < 11) {
                        // A chunk of the plot: one or no pixel right per point, often at one of
                        // a few places, so that its spans meet pending ones in the same columns.
                        const int starts[] = {0, 24, 40, w / 2, w - 41};
                        const int start = random() % 2 ? starts[random() % 5] : int(random() % unsigned(w - 40));
                        std::vector<int16_t> xs{int16_t(start)};
                        std::vector<int16_t> ys{int16_t(random() % unsigned(h))};
                        const bool noisy = random() % 3 == 0;
                        // Now and then a jump left, which the column path leaves to the lines,
                        // and polylines shorter or longer than the column path takes.
                        const bool jumps = random() % 4 == 0;
                        const int lengths[] = {127, 127, 127, 2 + int(random() % 20), 129 + int(random() % 60)};
                        const int points = lengths[random() % 5];
                        for (int i = 1; i < points; ++i) {
                            const int jump = jumps && random() % 40 == 0 ? -int(random() % 30) : 0;
                            xs.push_back(int16_t(std::max(0, xs.back() + jump + int(random() % 8 == 0))));
                            const int dy = noisy ? int(random() % unsigned(h)) - ys.back() : int(random() % 9) - 4;
                            ys.push_back(int16_t(std::clamp(ys.back() + dy, 0, h - 1)));
                        }
                        if (random() % 12 == 0) set_draw_color(random() % 3 ? 15 : int(random() % 16));
                        polyline(xs.data(), ys.data(), int(xs.size()));
                        if (chunks.size() < 8) chunks.push_back({xs, ys, int(video.draw_color)});
                        else chunks[random() % 8] = {xs, ys, int(video.draw_color)};
                        if (random() % 2) chunks.back() = {xs, ys, int(video.draw_color)};
                        if (random() % 4 == 0) {
                            // The same flat chunk higher up, again and again: more spans in its
                            // columns than each column keeps.
                            for (int again = 0; again < 5; ++again) {
                                for (int16_t& y : ys) y = int16_t(std::max(0, y - 5 - int(random() % 20)));
                                polyline(xs.data(), ys.data(), int(xs.size()));
                            }
                        }
                    } else if (kind == 11 || (kind == 12 && random() % 2)) {
                        // A line from anywhere (off the screen too) to a point in the text.
                        const int cell = video.cell_height_px;
                        const int colour = int(video.draw_color);
                        set_draw_color(random() % 4 ? int(random() % 16) : colour);
                        move_to(int(random() % unsigned(w + 40)) - 20, int(random() % unsigned(h + 40)) - 20);
                        if (random() % 2) {
                            line_to(int(random() % 200), 14 * cell + int(random() % unsigned(cell)));
                        } else {
                            // Across the plot, where its chunks come again; or two points, one
                            // off the screen, a polyline the column path leaves to the lines.
                            int16_t xs[] = {int16_t(random() % unsigned(w)), int16_t(random() % unsigned(w + 40))};
                            int16_t ys[] = {int16_t(random() % unsigned(h)), int16_t(random() % unsigned(h))};
                            if (!chunks.empty() && random() % 2) {
                                // To a point of the last chunk, which may come again.
                                const Chunk& last = chunks.back();
                                const size_t at = random() % last.xs.size();
                                xs[0] = last.xs[at];
                                ys[0] = last.ys[at];
                            }
                            if (random() % 2) {
                                move_to(xs[0], ys[0]);
                                line_to(xs[1], ys[1]);
                            } else {
                                polyline(xs, ys, 2);
                            }
                        }
                        set_draw_color(colour);
                    } else if (kind == 12) {
                        // Off the bottom row: the screen scrolls up.
                        bios_set_cursor(video.rows - 1, 0);
                        bios_teletype_text("\n", 15);
                    } else if (kind == 13) {
                        // What the terminal view shows of a few cells, and the pixels as they are.
                        for (int n = 0; n < 4; ++n) {
                            const MirrorCell cell = mirror_cell(int(random() % unsigned(video.rows)),
                                                                int(random() % unsigned(video.columns)));
                            looks.push_back(uint32_t(cell.glyph));
                            looks.push_back(uint32_t(cell.fg) << 8 | cell.bg);
                        }
                        const std::span<const uint8_t> pixels = video_finished_pixels();
                        looks.push_back(uint32_t(std::count(pixels.begin(), pixels.end(), video.draw_color)));
                        looks.push_back(pixels[size_t(random() % pixels.size())]);
                    } else if (kind == 14) {
                        select_palette(int(random() % 4));
                        if (random() % 2) set_draw_color(int(random() % 4));
                    } else if (random() % 4 == 0) {
                        // Now and then a mode is set, this one or another: the screen is cleared.
                        const int modes[] = {mode, mode, 4, 18};
                        ASSERT_NE(set_video_mode(modes[random() % 4]), 0);
                        set_draw_color(15);
                        if (!chunks.empty() && random() % 2) {
                            // The last chunk again on the cleared screen.
                            const Chunk& last = chunks.back();
                            set_draw_color(last.colour);
                            polyline(last.xs.data(), last.ys.data(), int(last.xs.size()));
                        }
                    }
                }
                outcome[way] = {video.chars, video.written, pixels_now(), video.cursor_row, video.cursor_column, looks};
            }
            raster_glyph_reuse = true;
            raster_defer_spans = true;
            for (size_t way = 1; way < std::size(ways); ++way) {
                SCOPED_TRACE(testing::Message() << "reuse " << ways[way].reuse << ", defer " << ways[way].defer);
                EXPECT_EQ(outcome[0].chars, outcome[way].chars);
                EXPECT_EQ(outcome[0].written, outcome[way].written);
                EXPECT_TRUE(outcome[0].pixels == outcome[way].pixels) << "pixels";
                EXPECT_EQ(outcome[0].row, outcome[way].row);
                EXPECT_EQ(outcome[0].column, outcome[way].column);
                EXPECT_EQ(outcome[0].looks, outcome[way].looks) << "what was read mid-way";
            }
            if (HasFailure()) return;
        }
    }
}

// A plot chunk drawn again the same after something else drew over it must draw again:
// for each thing that may come between, the screen must be as when every span is stored
// at once.
TEST_F(TeletypeTest, ChunkDrawnAgainAfterAnotherDrawingEqualsDrawingAtOnce)
{
    struct Case {
        const char* name;
        void (*between)(const std::vector<int16_t>& xs, const std::vector<int16_t>& ys);
    };
    const Case cases[] = {
        {"text over it", [](const std::vector<int16_t>&, const std::vector<int16_t>&) {
             bios_set_cursor(14, 0);
             bios_teletype_text("Spectrum 3  blocks 0-2", 14);
         }},
        {"a line over it in another colour", [](const std::vector<int16_t>& xs, const std::vector<int16_t>& ys) {
             set_draw_color(4);
             move_to(xs[0], ys[0]);
             line_to(xs[126], ys[126]);
             set_draw_color(15);
         }},
        {"a polyline the lines draw, over it in another colour",
         [](const std::vector<int16_t>& xs, const std::vector<int16_t>& ys) {
             const int16_t px[] = {xs[0], xs[100], int16_t(xs[126] + 3)};
             const int16_t py[] = {ys[0], ys[100], ys[126]};
             set_draw_color(4);
             polyline(px, py, 3);
             set_draw_color(15);
         }},
        {"a polyline longer than the column path takes, over it in another colour",
         [](const std::vector<int16_t>& xs, const std::vector<int16_t>& ys) {
             std::vector<int16_t> px, py;
             for (size_t i = 0; i < 2 * xs.size(); ++i) {
                 px.push_back(xs[i / 2]);
                 py.push_back(ys[(i * 7) % ys.size()]);
             }
             set_draw_color(4);
             polyline(px.data(), py.data(), int(px.size()));
             set_draw_color(15);
         }},
        {"a chunk in another colour over it", [](const std::vector<int16_t>& xs, const std::vector<int16_t>& ys) {
             set_draw_color(4);
             polyline(xs.data(), ys.data(), int(xs.size()));
             set_draw_color(15);
         }},
        {"pixels written from outside", [](const std::vector<int16_t>& xs, const std::vector<int16_t>& ys) {
             const std::span<uint8_t> pixels = video_pixels_for_writing();
             for (size_t i = 0; i < xs.size(); ++i) pixels[video_pixel_index(xs[i], ys[i])] = 2;
         }},
        {"a scroll", [](const std::vector<int16_t>&, const std::vector<int16_t>&) {
             bios_set_cursor(video.rows - 1, 0);
             bios_teletype_text("\n", 15);
         }},
        {"a mode set", [](const std::vector<int16_t>&, const std::vector<int16_t>&) {
             ASSERT_NE(set_video_mode(18), 0);
             set_draw_color(15);
         }},
    };
    machine.adapter = AdapterKind::vga;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> outcome[2];
        for (int way = 0; way < 2; ++way) {
            raster_defer_spans = way == 1;
            ASSERT_NE(set_video_mode(18), 0);
            set_draw_color(15);
            std::mt19937 random(7);
            std::vector<int16_t> xs{40}, ys{230};
            for (int i = 1; i < 127; ++i) {
                xs.push_back(int16_t(xs.back() + int(random() % 8 == 0)));
                ys.push_back(int16_t(100 + random() % 300));
            }
            polyline(xs.data(), ys.data(), 127);
            polyline(xs.data(), ys.data(), 127);
            c.between(xs, ys);
            polyline(xs.data(), ys.data(), 127);
            outcome[way] = pixels_now();
        }
        raster_defer_spans = true;
        EXPECT_TRUE(outcome[0] == outcome[1]);
    }
}

// A noisy spectrum drawn pass after pass under its header, as the plot of a capture with
// random samples is: every column's span is cut by the header's row and mostly drawn over
// it again by the next chunk; now and then another text row, a chunk that reaches less
// far, or a look at the pixels comes between. Each way of drawing must leave the pixels
// (mid-way and at the end) that drawing everything at once leaves.
TEST_F(TeletypeTest, NoisyPlotUnderItsHeaderEqualsDrawingEverythingAtOnce)
{
    struct Way {
        bool reuse;
        bool defer;
        RasterPaths paths;
    };
    const Way ways[] = {{false, false, RasterPaths::wide},
                        {true, true, RasterPaths::wide},
                        {false, true, RasterPaths::wide},
                        {true, true, RasterPaths::vector},
                        {true, true, RasterPaths::plain}};
    machine.adapter = AdapterKind::vga;
    for (int mode : {18, 16, 4}) {
        SCOPED_TRACE(mode);
        // The pixels every thirteenth pass and at the end.
        std::vector<std::vector<uint8_t>> looks[std::size(ways)];
        for (size_t way = 0; way < std::size(ways); ++way) {
            raster_glyph_reuse = ways[way].reuse;
            raster_defer_spans = ways[way].defer;
            raster_paths = ways[way].paths;
            ASSERT_NE(set_video_mode(mode), 0);
            set_draw_color(15);
            std::mt19937 random(11);
            const int w = video.width_px, h = video.height_px;
            for (int pass = 0; pass < 60; ++pass) {
                bios_set_cursor(14, 0);
                bios_teletype_text("\r\nSpectrum 3  blocks 0-2  orbit 1042\r\n", 15);
                if (random() % 5 == 0) {
                    bios_set_cursor(random() % 2 ? 22 : 9, int(random() % 8));
                    bios_teletype_text("5000\x8f", 15);
                }
                for (int chunk = 0; chunk < 8; ++chunk) {
                    std::vector<int16_t> xs{int16_t(chunk * (w / 8))}, ys;
                    // Mostly the whole height; now and then a chunk that stays above or
                    // below the header's row, or near it.
                    const auto reach = random() % 6;
                    const int low = reach == 0 ? 0 : reach == 1 ? h / 2 + 20 : reach == 2 ? h / 2 - 40 : 0;
                    const int high = reach == 0 ? h / 3 : reach == 1 ? h - 1 : reach == 2 ? h / 2 + 30 : h - 1;
                    ys.push_back(int16_t(low + int(random() % unsigned(high - low + 1))));
                    for (int i = 1; i < 127; ++i) {
                        xs.push_back(int16_t(std::min(w - 1, xs.back() + int(random() % 4 == 0))));
                        ys.push_back(int16_t(low + int(random() % unsigned(high - low + 1))));
                    }
                    polyline(xs.data(), ys.data(), 127);
                }
                if (pass % 13 == 12) looks[way].push_back(pixels_now());
            }
            looks[way].push_back(pixels_now());
        }
        raster_glyph_reuse = true;
        raster_defer_spans = true;
        raster_paths = RasterPaths::wide;
        for (size_t way = 1; way < std::size(ways); ++way) {
            ASSERT_EQ(looks[0].size(), looks[way].size());
            for (size_t look = 0; look < looks[0].size(); ++look)
                EXPECT_TRUE(looks[0][look] == looks[way][look]) << "way " << way << ", look " << look;
        }
    }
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
