// Solid lines of the raster graphics library, clipped at the screen edges. Every line is
// Bresenham's from its first point to its second; a line wholly on the screen is drawn
// without per-pixel clipping (straight down or across as a plain span).
//
// A polyline of the plot's kind goes to the raster, which draws it column by column (and
// mostly leaves its spans pending); any other is drawn here line by line, after the raster
// has stored what it holds in the polyline's bounding box. The rows it touched are marked
// once for each unbroken stretch of lines wholly on the screen, since joined lines cover
// every pixel line between their highest and lowest point; its steep lines that move at
// most one pixel to the right are gathered by pixel column: such a line's pixels are one
// run in its first column and one in the next, and the runs that joined lines leave in one
// column overlap or touch, so each column is filled once, from its highest to its lowest
// pixel.
#include <algorithm>
#include <cstdlib>

#include "pc/video/bresenham.h"
#include "pc/video/raster/raster.h"
#include "pc/video/video.h"

namespace {

bool inside(int x, int y)
{
    return unsigned(x) < unsigned(video.width_px) && unsigned(y) < unsigned(video.height_px);
}

// The text row of pixel line y, for a line below 4096: y / cell height, as a multiplication
// by the reciprocal rounded up (exact there), kept for the cell height last asked for (a
// division costs more than the rest of marking the rows).
inline int row_of_line(int y)
{
    static int cell = 0;
    static uint32_t reciprocal = 0;
    if (cell != video.cell_height_px) {
        cell = video.cell_height_px;
        reciprocal = uint32_t((65536 + cell - 1) / cell);
    }
    return int((uint32_t(y) * reciprocal) >> 16);
}

// Pixel lines top to bottom changed: their text rows.
void mark_rows(int top, int bottom)
{
    video_rows_changed(row_of_line(top), row_of_line(bottom));
}

// Pixels top to bottom of column x.
void fill_span(int x, int top, int bottom)
{
    raster_fill_run(video.frame.data() + video_pixel_index(x, top), size_t(bottom - top + 1),
                    video.draw_color * 0x0101010101010101ull);
}

// A line with both ends on the screen: the pixels only (the caller marks rows and counts).
void draw_inside(int x0, int y0, int x, int y)
{
    const size_t h = size_t(video.height_px);
    const uint8_t color = video.draw_color;
    uint8_t* pixels = video.frame.data();
    if (x0 == x) {
        fill_span(x0, std::min(y0, y), std::max(y0, y));
        return;
    }
    if (y0 == y) {
        int left = x0 < x ? x0 : x, right = x0 < x ? x : x0;
        uint8_t* p = pixels + video_pixel_index(left, y0);
        for (int n = right - left; n >= 0; --n, p += h) *p = color;
        return;
    }
    bresenham_line(x0, y0, x, y, [&](int px, int py) { pixels[video_pixel_index(px, py)] = color; });
}

// Any line, pixel by pixel with clipping; counts the change and marks its rows.
void draw_clipped(int x0, int y0, int x, int y)
{
    const int w = video.width_px, h = video.height_px;
    // Entirely outside on one side: nothing to draw.
    if ((x0 < 0 && x < 0) || (y0 < 0 && y < 0) || (x0 >= w && x >= w) || (y0 >= h && y >= h)) return;
    if (inside(x0, y0) && inside(x, y)) {
        draw_inside(x0, y0, x, y);
        ++video.change_count;
        mark_rows(y0 < y ? y0 : y, y0 < y ? y : y0);
        return;
    }
    const uint8_t color = video.draw_color;
    uint8_t* pixels = video.frame.data();
    int top = h, bottom = -1;
    bresenham_line(x0, y0, x, y, [&](int px, int py) {
        if (px < 0 || px >= w || py < 0 || py >= h) return;
        pixels[video_pixel_index(px, py)] = color;
        if (py < top) top = py;
        if (py > bottom) bottom = py;
    });
    if (bottom < 0) return;
    ++video.change_count;
    mark_rows(top, bottom);
}

// The pixel column a polyline is filling: its runs so far, as one run.
struct ColumnRun {
    int x;       // -1 when none is pending
    int top;     // highest pixel line of the runs
    int bottom;  // lowest
};

void fill_column(const ColumnRun& run)
{
    if (run.x >= 0) fill_span(run.x, run.top, run.bottom);
}

// Adds a line wholly on the screen whose end is 0 or 1 pixel right of its start to the
// column runs (`run` is at the start's column). Bresenham's line of height m = |y - y0|
// takes (m - 1) / 2 steps (none when m is 0) in its first column, the rest in the next.
void add_line_to_columns(ColumnRun& run, int x0, int y0, int x, int y)
{
    if (x == x0) {
        run.top = std::min(run.top, std::min(y0, y));
        run.bottom = std::max(run.bottom, std::max(y0, y));
        return;
    }
    const int d = y - y0, m = std::abs(d), here = (m - (m > 0)) >> 1;
    const int first_end = y0 + (d < 0 ? -here : here), came = first_end + (d > 0) - (d < 0);
    run.top = std::min(run.top, std::min(y0, first_end));
    run.bottom = std::max(run.bottom, std::max(y0, first_end));
    fill_column(run);
    run = ColumnRun{x, std::min(came, y), std::max(came, y)};
}

}  // namespace

void move_to(int x, int y)
{
    video.pen_x = x;
    video.pen_y = y;
}

void line_to(int x, int y)
{
    int x0 = video.pen_x, y0 = video.pen_y;
    video.pen_x = x;
    video.pen_y = y;
    if (!video.graphics) return;
    raster_before_drawing(std::min(x0, x), std::max(x0, x), std::min(y0, y), std::max(y0, y));
    draw_clipped(x0, y0, x, y);
}

void polyline(const int16_t* xs, const int16_t* ys, int count)
{
    if (count <= 0) return;
    move_to(xs[0], ys[0]);
    if (!video.graphics) {
        move_to(xs[count - 1], ys[count - 1]);
        return;
    }
    int top, bottom;
    if (count > 1 && raster_polyline(xs, ys, count, video.draw_color, top, bottom)) {
        video.change_count += unsigned(count - 1);
        mark_rows(top, bottom);
        move_to(xs[count - 1], ys[count - 1]);
        return;
    }
    {
        // The bounding box, in a loop of minima and maxima the compiler does eight at a time.
        int left = xs[0], right = xs[0], highest = ys[0], lowest = ys[0];
        for (int i = 1; i < count; ++i) {
            left = std::min(left, int(xs[i]));
            right = std::max(right, int(xs[i]));
            highest = std::min(highest, int(ys[i]));
            lowest = std::max(lowest, int(ys[i]));
        }
        // Every point beyond one edge of the screen (the plot's chunks past the axis's end):
        // every line is, and none draws a pixel.
        if (left >= video.width_px || right < 0 || highest >= video.height_px || lowest < 0) {
            move_to(xs[count - 1], ys[count - 1]);
            return;
        }
        raster_before_drawing(left, right, highest, lowest);
    }
    // The stretch of lines drawn whole since the last clipped one: its highest and lowest
    // pixel line, and how many lines it holds.
    top = video.height_px;
    bottom = -1;
    unsigned long drawn = 0;
    ColumnRun run{-1, 0, 0};
    bool last_inside = inside(xs[0], ys[0]);
    for (int i = 1; i < count; ++i) {
        const int x0 = xs[i - 1], y0 = ys[i - 1], x = xs[i], y = ys[i];
        const bool next_inside = inside(x, y);
        if (last_inside && next_inside) {
            if (x == x0 || x == x0 + 1) {
                if (run.x != x0) {
                    fill_column(run);
                    run = ColumnRun{x0, y0, y0};
                }
                add_line_to_columns(run, x0, y0, x, y);
            } else {
                draw_inside(x0, y0, x, y);
            }
            top = std::min(top, std::min(y0, y));
            bottom = std::max(bottom, std::max(y0, y));
            ++drawn;
        } else {
            if (bottom >= 0) mark_rows(top, bottom);
            top = video.height_px;
            bottom = -1;
            draw_clipped(x0, y0, x, y);
        }
        last_inside = next_inside;
    }
    fill_column(run);
    video.pen_x = xs[count - 1];
    video.pen_y = ys[count - 1];
    video.change_count += drawn;
    if (bottom >= 0) mark_rows(top, bottom);
}
