// Solid lines of the raster graphics library, clipped at the screen edges. Every line is
// Bresenham's from its first point to its second; a line wholly on the screen is drawn
// without per-pixel clipping (straight down or across as a plain span).
//
// A polyline marks the text rows it touched once for each unbroken stretch of lines wholly
// on the screen, since joined lines cover every pixel line between their highest and
// lowest point. Its steep lines that move at most one pixel to the right (the plot's own)
// are gathered by pixel column: such a line's pixels are one run in its first column and
// one in the next, and the runs that joined lines leave in one column overlap or touch,
// so each column is filled once, from its highest to its lowest pixel.
#include <algorithm>
#include <cstdlib>

#include "platform/bresenham.h"
#include "platform/video.h"

namespace {

bool inside(int x, int y)
{
    return unsigned(x) < unsigned(video.width_px) && unsigned(y) < unsigned(video.height_px);
}

void mark_rows(int top, int bottom)
{
    for (int r = top / video.cell_height_px; r <= bottom / video.cell_height_px && r < video.rows; ++r)
        video.dirty_rows[size_t(r)] = 1;
}

// A line with both ends on the screen: the pixels only (the caller marks rows and counts).
void draw_inside(int x0, int y0, int x, int y)
{
    const size_t w = size_t(video.width_px);
    const uint8_t color = video.draw_color;
    uint8_t* pixels = video.pixels.data();
    if (x0 == x) {
        int top = y0 < y ? y0 : y, bottom = y0 < y ? y : y0;
        uint8_t* p = pixels + size_t(top) * w + size_t(x0);
        for (int n = bottom - top; n >= 0; --n, p += w) *p = color;
        return;
    }
    if (y0 == y) {
        int left = x0 < x ? x0 : x, right = x0 < x ? x : x0;
        uint8_t* p = pixels + size_t(y0) * w + size_t(left);
        for (int n = right - left; n >= 0; --n) *p++ = color;
        return;
    }
    bresenham_line(x0, y0, x, y, [&](int px, int py) { pixels[size_t(py) * w + size_t(px)] = color; });
}

// Any line, pixel by pixel with clipping; marks its rows and counts the change.
void draw_clipped(int x0, int y0, int x, int y)
{
    const int w = video.width_px, h = video.height_px;
    // Entirely outside on one side: nothing to draw.
    if ((x0 < 0 && x < 0) || (y0 < 0 && y < 0) || (x0 >= w && x >= w) || (y0 >= h && y >= h)) return;
    if (inside(x0, y0) && inside(x, y)) {
        draw_inside(x0, y0, x, y);
        mark_rows(y0 < y ? y0 : y, y0 < y ? y : y0);
        ++video.change_count;
        return;
    }
    const uint8_t color = video.draw_color;
    uint8_t* pixels = video.pixels.data();
    int top = h, bottom = -1;
    bresenham_line(x0, y0, x, y, [&](int px, int py) {
        if (px < 0 || px >= w || py < 0 || py >= h) return;
        pixels[size_t(py) * size_t(w) + size_t(px)] = color;
        if (py < top) top = py;
        if (py > bottom) bottom = py;
    });
    if (bottom < 0) return;
    mark_rows(top, bottom);
    ++video.change_count;
}

// The pixel column a polyline is filling: its runs so far, as one run.
struct ColumnRun {
    int x;       // -1 when none is pending
    int top;     // highest pixel line of the runs
    int bottom;  // lowest
};

void fill_column(const ColumnRun& run)
{
    if (run.x < 0) return;
    const size_t w = size_t(video.width_px);
    uint8_t* p = video.pixels.data() + size_t(run.top) * w + size_t(run.x);
    const uint8_t color = video.draw_color;
    for (int n = run.bottom - run.top; n >= 0; --n, p += w) *p = color;
}

// Adds a line wholly on the screen whose end is 0 or 1 pixel right of its start to the
// column runs (`run` is at the start's column). Bresenham's steep line of height m >= 1
// steps right after (m - 1) / 2 steps down (or up), taking a pixel line for each step; a
// flat one is its two end pixels. Written to compile to conditional moves, since the
// plot's lines go up and down at random.
inline void add_line_to_columns(ColumnRun& run, int x0, int y0, int x, int y)
{
    const int m = y0 < y ? y - y0 : y0 - y, sy = y0 < y ? 1 : -1;
    const int steps = (m - 1) / 2;
    const int first_end = x == x0 ? y : y0 + sy * steps;
    run.top = std::min(run.top, std::min(y0, first_end));
    run.bottom = std::max(run.bottom, std::max(y0, first_end));
    if (x == x0) return;
    fill_column(run);
    const int next_start = y0 + sy * std::min(steps + 1, m);
    run = ColumnRun{x, std::min(next_start, y), std::max(next_start, y)};
}

// The plot's own polyline: every point on the screen and each one 0 or 1 pixel right of
// the one before. A column's pixels are then the span from the highest to the lowest of
// its points, widened by the part in it of the line that crosses to the next column (from
// its start to (m - 1) / 2 steps on, m its height) and of the one that came in (from
// min(steps + 1, m) on to its end): the same pixels the column runs above collect line by
// line, with a plain minimum and maximum for the lines inside one column. 1 when drawn;
// 0 when the points are not of that kind.
int polyline_by_columns(const int16_t* xs, const int16_t* ys, int count)
{
    // Checked over all points without stopping early, so the loop goes several at a time.
    const unsigned w = unsigned(video.width_px), h = unsigned(video.height_px);
    unsigned outside = unsigned(xs[0]) >= w || unsigned(ys[0]) >= h;
    int top = ys[0], bottom = ys[0];
    for (int k = 1; k < count; ++k) {
        outside |= unsigned(unsigned(xs[k]) >= w) | unsigned(unsigned(ys[k]) >= h) |
                   unsigned(unsigned(xs[k] - xs[k - 1]) > 1u);
        top = std::min(top, int(ys[k]));
        bottom = std::max(bottom, int(ys[k]));
    }
    if (outside) return 0;
    ColumnRun run{xs[0], ys[0], ys[0]};
    for (int k = 1; k < count; ++k) {
        const int y0 = ys[k - 1], y = ys[k];
        if (xs[k] == run.x) {
            run.top = std::min(run.top, y);
            run.bottom = std::max(run.bottom, y);
            continue;
        }
        const int m = y0 < y ? y - y0 : y0 - y, sy = y0 < y ? 1 : -1;
        const int steps = (m - 1) / 2;
        const int first_end = y0 + sy * steps;
        run.top = std::min(run.top, first_end);
        run.bottom = std::max(run.bottom, first_end);
        fill_column(run);
        const int next_start = y0 + sy * std::min(steps + 1, m);
        run = ColumnRun{xs[k], std::min(next_start, y), std::max(next_start, y)};
    }
    fill_column(run);
    mark_rows(top, bottom);
    video.change_count += unsigned(count - 1);
    video.pen_x = xs[count - 1];
    video.pen_y = ys[count - 1];
    return 1;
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
    if (count > 1 && polyline_by_columns(xs, ys, count)) return;
    // The stretch of lines drawn whole since the last clipped one: its highest and lowest
    // pixel line, and how many lines it holds.
    int top = video.height_px, bottom = -1;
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
    if (bottom >= 0) mark_rows(top, bottom);
    video.change_count += drawn;
}
