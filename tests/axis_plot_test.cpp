// The axis and the live plot on the emulated framebuffer: tick positions and ranges for
// every display, label columns on the prompt line, the chunk polyline's heights, its
// clipping at the right edge, and the routing of every line to the Hercules primitive.
#include "test_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/settings.h"
#include "display/axis_plot.h"
#include "display/display_select.h"
#include "display/hercules.h"
#include "pc/video/video.h"
#include "run/run_driver.h"

namespace {

bool lit(int x, int y)
{
    return video_finished_pixels()[video_pixel_index(x, y)] != 0;
}

int lit_count()
{
    return int(std::count_if(video_finished_pixels().begin(), video_finished_pixels().end(), [](uint8_t p) { return p != 0; }));
}

struct Geometry {
    const char* name;
    int16_t selector;  // the selector the display is reached with
    int16_t width, height;
    int16_t y1, y2;  // tick range
    int16_t half;
    int16_t zero_y;  // a chunk of zeros
    std::vector<int> tick_x;
};

const Geometry geometries[] = {
    {"640x480", 7, 640, 480, 422, 441, 220, 2,
     {29, 69, 109, 149, 188, 228, 268, 308, 348, 387, 427, 467, 507, 547, 586, 626}},
    {"640x350", 5, 640, 350, 308, 322, 161, 1,
     {29, 69, 109, 149, 188, 228, 268, 308, 348, 387, 427, 467, 507, 547, 586, 626}},
    {"640x350 kept at 6", 6, 640, 350, 308, 322, 161, 1,
     {29, 69, 109, 149, 188, 228, 268, 308, 348, 387, 427, 467, 507, 547, 586, 626}},
    {"640x200", 4, 640, 200, 176, 184, 92, 1,
     {29, 69, 109, 149, 188, 228, 268, 308, 348, 387, 427, 467, 507, 547, 586, 626}},
    {"320x200", 3, 320, 200, 176, 184, 92, 1, {34, 74, 114, 154, 193, 233, 273, 313}},
    {"720x348", 1, 720, 348, 306, 320, 160, 1,
     {28, 68, 108, 147, 187, 227, 267, 307, 346, 386, 426, 466, 506, 545, 585, 625, 665, 704}},
};

class AxisPlotTest : public ProgramTest {
protected:
    // Puts the screen into the geometry's display. The Hercules page has a line primitive of
    // its own; its numbers are checked here on a 640x480 library screen with the page off
    // (as after a critical error), where ticks at 640 and beyond fall off the right edge.
    void enter(const Geometry& g)
    {
        reset_program_state();
        settings.adapter_selector = g.selector;
        if (g.selector == 1) {
            ASSERT_NE(set_video_mode(18), 0);
            display = DisplayGeometry{720, 348};
        } else {
            select_display();
        }
        ASSERT_EQ(display.width, g.width);
        ASSERT_EQ(display.height, g.height);
        ASSERT_EQ(settings.adapter_selector, g.selector);
    }
};

TEST_F(AxisPlotTest, ValueToChannelTruncatesTowardZero)
{
    struct Case {
        int16_t value, channel;
    };
    const Case cases[] = {{675, 233}, {1350, 543}, {600, 198}, {10800, 4895}, {168, 0}, {0, -77}, {-500, -307}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(value_to_channel(c.value), c.channel);
    }
}

TEST_F(AxisPlotTest, TicksStandAtTheTablePositions)
{
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        enter(g);
        draw_axis();
        // Labels on rows 23 and 24 are drawn after the ticks; where row 23 begins at the
        // baseline (the 25-row modes) the glyph cells overwrite the lowest tick lines.
        const int label_top = 23 * video.cell_height_px, label_end = 25 * video.cell_height_px;
        auto in_labels = [&](int y) { return y >= label_top && y < label_end; };
        int drawn = 0, tick_px = 0;
        for (int y = g.y1; y <= g.y2; ++y) tick_px += !in_labels(y);
        for (int x : g.tick_x) {
            if (x >= video.width_px) continue;
            SCOPED_TRACE(x);
            ++drawn;
            EXPECT_FALSE(lit(x, g.y1 - 1));
            for (int y = g.y1; y <= g.y2; ++y) {
                if (!in_labels(y)) {
                    EXPECT_TRUE(lit(x, y)) << y;
                }
            }
            if (!in_labels(g.y2 + 1)) {
                EXPECT_FALSE(lit(x, g.y2 + 1));
            }
        }
        // Nothing but the ticks outside the label rows.
        int ticks_only = 0;
        for (int y = 0; y < video.height_px; ++y)
            for (int x = 0; x < video.width_px; ++x) ticks_only += !in_labels(y) && lit(x, y);
        EXPECT_EQ(ticks_only, drawn * tick_px);
        EXPECT_EQ(drawn, g.selector == 1 ? 16 : int(g.tick_x.size()));
    }
}

TEST_F(AxisPlotTest, LabelsStartAtFiveColumnsPerTick)
{
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        enter(g);
        draw_axis();
        const int count = int(g.tick_x.size());
        const int step = 10800 / count;
        const std::string row = screen_row(23);
        for (int i = 0; i < count && 5 * i < video.columns; ++i) {
            SCOPED_TRACE(i);
            std::string label = std::to_string((i + 1) * step) + "\x8f";
            // The next label starts 5 columns on and covers the end of a longer one.
            size_t shown = std::min<size_t>({label.size(), 5, size_t(video.columns - 5 * i)});
            if (i == count - 1) shown = std::min(label.size(), size_t(video.columns - 5 * i));
            EXPECT_EQ(row.substr(size_t(5 * i), shown), label.substr(0, shown));
        }
        EXPECT_EQ(row.substr(0, 5), std::string(g.selector == 3 ? "1350\x8f" : g.selector == 1 ? "600\x8f " : "675\x8f "));
    }
}

TEST_F(AxisPlotTest, LastLabelWrapsOntoTheStatusLine)
{
    // "10800Å" at column 35 of the 40-column mode and column 75 of the 80-column modes
    // ends one column past the row: its unit sign lands at row 24, column 0.
    for (int selector : {7, 3}) {
        SCOPED_TRACE(selector);
        enter(geometries[selector == 7 ? 0 : 4]);
        draw_axis();
        EXPECT_EQ(screen_row(23).substr(size_t(video.columns - 5)), "10800");
        EXPECT_EQ(video.chars[size_t(24 * video.columns)], 0x8F);
    }
}

TEST_F(AxisPlotTest, TextFallbackDrawsNoAxis)
{
    settings.adapter_selector = 2;
    select_display();
    ASSERT_EQ(display.width, 0);
    const unsigned long changes = video.change_count;
    draw_axis();
    EXPECT_EQ(video.change_count, changes);
    for (int r = 0; r < video.rows; ++r) EXPECT_EQ(screen_row(r), std::string(size_t(video.columns), ' '));
}

TEST_F(AxisPlotTest, FlatChunksLieAtTheirHeights)
{
    // Both samples 0 (a = 511) near the top, a pair summing to 255 (a = 256) at
    // base - half, both 255 (a = 1) on the baseline.
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        const int base = g.y2;
        struct Level {
            uint8_t even, odd;
            int y;
        };
        const Level levels[] = {{0, 0, g.zero_y}, {127, 128, base - g.half}, {255, 255, base}};
        for (const Level& l : levels) {
            SCOPED_TRACE(l.y);
            enter(g);
            uint8_t chunk[128];
            for (int i = 0; i < 128; ++i) chunk[i] = (i % 2) ? l.odd : l.even;
            plot_chunk(chunk, 0);
            // Channels 0 to 126 span x = 0 to width * 126 / 5000.
            const int x_end = g.width * 126 / 5000;
            for (int x = 0; x <= x_end; ++x) EXPECT_TRUE(lit(x, l.y)) << x;
            EXPECT_EQ(lit_count(), x_end + 1);
        }
    }
}

TEST_F(AxisPlotTest, ChunkPastTheRightEdgeIsClipped)
{
    enter(geometries[0]);
    uint8_t zeros[128] = {};
    plot_chunk(zeros, 4992);  // channels 4992 to 5118: x from 638 to 655
    EXPECT_TRUE(lit(638, 2));
    EXPECT_TRUE(lit(639, 2));
    // A line that ran on past the edge would show at the start of the next line down.
    EXPECT_EQ(lit_count(), 2);
}

TEST_F(AxisPlotTest, PolylinePointsFollowTheSamples)
{
    enter(geometries[0]);
    uint8_t chunk[128];
    for (int i = 0; i < 128; ++i) chunk[i] = uint8_t((i * 37 + (i * i) % 91) & 0xFF);
    const uint16_t first = 1280;
    plot_chunk(chunk, first);
    int lowest = 480, highest = -1;
    for (int k = 0; k < 127; ++k) {
        SCOPED_TRACE(k);
        int x = 640 * (first + k) / 5000;
        int y = 441 - 220 * (511 - (chunk[k] + chunk[k + 1])) / 256;
        EXPECT_TRUE(lit(x, y));
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
    }
    // Every drawn pixel lies between the chunk's channels and its extreme points.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (lit(x, y)) {
                EXPECT_GE(x, 640 * first / 5000);
                EXPECT_LE(x, 640 * (first + 126) / 5000);
                EXPECT_GE(y, lowest);
                EXPECT_LE(y, highest);
            }
}

TEST_F(AxisPlotTest, HerculesPageTakesEveryLine)
{
    // The library screen stays blank while the page is on: ticks and segments all go to
    // the Hercules line primitive, the labels to its renderer.
    ASSERT_NE(set_video_mode(18), 0);
    settings.adapter_selector = 1;
    display = DisplayGeometry{720, 348};
    hercules_active = 1;
    draw_axis();
    uint8_t chunk[128] = {};
    plot_chunk(chunk, 0);
    plot_chunk(chunk, 2500);
    EXPECT_EQ(lit_count(), 0);
    EXPECT_EQ(screen_row(23), std::string(80, ' '));
}

}  // namespace
