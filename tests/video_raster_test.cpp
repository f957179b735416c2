// The raster against drawing every span and glyph at once: the same text again at the same
// place over intact cells, the plot's column spans kept pending, the cuts a text row owes
// them, polylines drawn again the same (changing nothing, or adding their kept spans), by
// every way of drawing (pending spans or not, glyphs kept or not, each instruction set).
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/views/terminal/terminal_cells.h"
#include "pc/machine.h"
#include "pc/video/raster/raster.h"
#include "pc/video/video.h"
#include "test_support.h"

namespace {

using RasterTest = ProgramTest;

std::vector<uint8_t> pixels_now()
{
    const std::span<const uint8_t> pixels = video_finished_pixels();
    return {pixels.begin(), pixels.end()};
}

// The same text again at the same place leaves intact cells alone, and the plot's column
// spans stay pending until something looks at or draws on the pixels: whatever comes in
// between (text, the plot's column path, lines, polylines the column path leaves to the
// lines, other colours, palettes, scrolling, mode sets, the terminal view and the pixels
// read mid-way), the screen must come out as when every character and every span is drawn
// at once, and so must everything read from it on the way.
TEST_F(RasterTest, RedrawnTextAndPendingSpansEqualDrawingEverythingAtOnce)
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
TEST_F(RasterTest, ChunkDrawnAgainAfterAnotherDrawingEqualsDrawingAtOnce)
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
TEST_F(RasterTest, NoisyPlotUnderItsHeaderEqualsDrawingEverythingAtOnce)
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
