// The polyline primitive against the plain lines it stands for: for polylines on and off
// the screen, flat, steep, straight down and across, and the plot's own (0 or 1 pixel
// right per point, at every height in both directions), the pixels, the rows changed, the
// change count and the current point are those of move_to and line_to point by point.
#include "test_support.h"

#include <algorithm>
#include <random>
#include <vector>

#include "pc/video/raster/raster.h"
#include "pc/video/video.h"

namespace {

struct Picture {
    std::vector<uint8_t> pixels;
    std::vector<bool> rows_changed;  // stamped above the clean screen's look
    unsigned long changes;
    int pen_x, pen_y;
};

// The change count of the clean screen, and the look taken at it.
unsigned long clean_count = 0, clean_look = 0;

Picture picture()
{
    const std::span<const uint8_t> pixels = video_finished_pixels();
    std::vector<bool> rows;
    for (unsigned long stamp : video.row_changed) rows.push_back(stamp > clean_look);
    return {{pixels.begin(), pixels.end()}, rows, video.change_count - clean_count, video.pen_x, video.pen_y};
}

void clean_screen(int mode)
{
    ASSERT_NE(set_video_mode(mode), 0);
    set_draw_color(3);
    clean_count = video.change_count;
    clean_look = video_look();
}

// Draws the points both ways on a clean screen of `mode`; they must leave the same screen.
void expect_same_as_lines(int mode, const std::vector<int16_t>& xs, const std::vector<int16_t>& ys)
{
    clean_screen(mode);
    move_to(xs[0], ys[0]);
    for (size_t i = 1; i < xs.size(); ++i) line_to(xs[i], ys[i]);
    Picture lines = picture();
    // With the widest vector instructions the host has, the baseline ones, and plain loops.
    for (RasterPaths paths : {RasterPaths::wide, RasterPaths::vector, RasterPaths::plain}) {
        SCOPED_TRACE(paths == RasterPaths::wide ? "wide" : paths == RasterPaths::vector ? "vector" : "plain");
        raster_paths = paths;
        clean_screen(mode);
        polyline(xs.data(), ys.data(), int(xs.size()));
        raster_paths = RasterPaths::wide;
        Picture poly = picture();
        EXPECT_TRUE(poly.pixels == lines.pixels) << "pixels";
        EXPECT_TRUE(poly.rows_changed == lines.rows_changed) << "rows changed";
        EXPECT_EQ(poly.changes, lines.changes);
        EXPECT_EQ(poly.pen_x, lines.pen_x);
        EXPECT_EQ(poly.pen_y, lines.pen_y);
    }
}

class VideoPolylineTest : public ProgramTest {};

TEST_F(VideoPolylineTest, FixedPolylinesDrawAsTheirLines)
{
    struct Case {
        const char* name;
        std::vector<int16_t> xs, ys;
    };
    const Case cases[] = {
        {"one point draws nothing", {10}, {10}},
        {"straight down and up", {5, 5, 5}, {0, 479, 3}},
        {"across", {0, 639, 20}, {7, 7, 7}},
        {"flat and steep", {0, 300, 301, 200}, {0, 40, 470, 469}},
        {"off the left and back", {10, -50, 30}, {100, 120, 140}},
        {"wholly off the bottom", {10, 600}, {500, 900}},
        {"through a corner", {-20, 660}, {-10, 490}},
        {"plot leaving the right edge", {636, 637, 638, 639, 640, 641}, {200, 10, 400, 300, 100, 50}},
        {"plot into a top row of cells", {100, 100, 101, 101, 102}, {20, 0, 1, 15, 479}},
        {"plot down to the last pixel of the last column",
         {634, 635, 635, 636, 637, 637, 638, 638, 639, 639}, {470, 479, 478, 466, 479, 472, 479, 468, 479, 477}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same_as_lines(18, c.xs, c.ys);
    }
}

// Each height of a line one pixel right, up and down: where Bresenham steps right.
TEST_F(VideoPolylineTest, OnePixelRightAtEveryHeight)
{
    for (int m = 0; m < 480; ++m) {
        SCOPED_TRACE(m);
        expect_same_as_lines(18, {300, 301}, {0, int16_t(m)});
        expect_same_as_lines(18, {300, 301}, {int16_t(m), 0});
        if (HasFailure()) return;
    }
}

TEST_F(VideoPolylineTest, RandomPlotsInEveryGraphicsMode)
{
    std::mt19937 random(7);
    for (int mode : {4, 6, 16, 18}) {
        SCOPED_TRACE(mode);
        for (int round = 0; round < 40; ++round) {
            ASSERT_NE(set_video_mode(mode), 0);
            const int w = video.width_px, h = video.height_px;
            std::vector<int16_t> xs{int16_t(random() % unsigned(w + 10) - 5)};
            std::vector<int16_t> ys{int16_t(random() % unsigned(h))};
            // Mostly the plot's kind of polyline; now and then a long jump.
            for (int i = 0; i < 127; ++i) {
                bool jump = random() % 40 == 0;
                xs.push_back(int16_t(xs.back() + (jump ? int(random() % 61) - 30 : int(random() % 2))));
                int dy = jump ? int(random() % unsigned(2 * h)) - h : int(random() % 41) - 20;
                ys.push_back(int16_t(std::clamp(ys.back() + dy, -5, h + 5)));
            }
            expect_same_as_lines(mode, xs, ys);
            if (HasFailure()) return;
        }
    }
}

// Wholly on the screen and never more than one pixel right per point: the plot's own
// kind, which is drawn column by column; every column width a chunk can have.
TEST_F(VideoPolylineTest, OnScreenPlotsDrawAsTheirLines)
{
    std::mt19937 random(13);
    for (int mode : {4, 6, 16, 18}) {
        SCOPED_TRACE(mode);
        for (int round = 0; round < 200; ++round) {
            ASSERT_NE(set_video_mode(mode), 0);
            const int w = video.width_px, h = video.height_px;
            // Points per column, about: up to the widest column a screen has and beyond.
            const unsigned stay = unsigned(1 + random() % (round % 5 == 0 ? 40 : 12));
            std::vector<int16_t> xs{int16_t(random() % unsigned(w - 140))};
            std::vector<int16_t> ys{int16_t(random() % unsigned(h))};
            for (int i = 0; i < 126; ++i) {
                xs.push_back(int16_t(xs.back() + (random() % stay == 0 ? 1 : 0)));
                int dy = round % 3 == 0 ? int(random() % unsigned(h)) - ys.back() : int(random() % 61) - 30;
                ys.push_back(int16_t(std::clamp(ys.back() + dy, 0, h - 1)));
            }
            expect_same_as_lines(mode, xs, ys);
            if (HasFailure()) return;
        }
    }
}

// Every length up to well past the points one chunk has, the columns of each ending
// anywhere in an eight-point group.
TEST_F(VideoPolylineTest, EveryLengthDrawsAsItsLines)
{
    std::mt19937 random(29);
    for (int count = 2; count <= 140; ++count) {
        SCOPED_TRACE(count);
        std::vector<int16_t> xs{int16_t(random() % 400)}, ys{int16_t(random() % 480)};
        while (int(xs.size()) < count) {
            xs.push_back(int16_t(xs.back() + int(random() % 3 == 0)));
            ys.push_back(int16_t(std::clamp(ys.back() + int(random() % 81) - 40, 0, 479)));
        }
        expect_same_as_lines(18, xs, ys);
        if (HasFailure()) return;
    }
}

TEST_F(VideoPolylineTest, TextModeMovesThePenOnly)
{
    ASSERT_NE(set_video_mode(3), 0);
    unsigned long changes = video.change_count;
    const int16_t xs[] = {1, 2, 3}, ys[] = {4, 5, 6};
    polyline(xs, ys, 3);
    EXPECT_EQ(video.pen_x, 3);
    EXPECT_EQ(video.pen_y, 6);
    EXPECT_EQ(video.change_count, changes);
}

}  // namespace
