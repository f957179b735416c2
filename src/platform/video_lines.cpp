// Solid lines of the raster graphics library, clipped at the screen edges.
#include <cstdlib>

#include "platform/video.h"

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
    const int w = video.width_px, h = video.height_px;
    // Entirely outside on one side: nothing to draw.
    if ((x0 < 0 && x < 0) || (y0 < 0 && y < 0) || (x0 >= w && x >= w) || (y0 >= h && y >= h)) return;
    const int dx = abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    const uint8_t color = video.draw_color;
    uint8_t* pixels = video.pixels.data();
    int top = h, bottom = -1;
    for (;;) {
        if (x0 >= 0 && x0 < w && y0 >= 0 && y0 < h) {
            pixels[size_t(y0) * size_t(w) + size_t(x0)] = color;
            if (y0 < top) top = y0;
            if (y0 > bottom) bottom = y0;
        }
        if (x0 == x && y0 == y) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    if (bottom < 0) return;
    for (int r = top / video.cell_height_px; r <= bottom / video.cell_height_px && r < video.rows; ++r)
        video.dirty_rows[size_t(r)] = 1;
    ++video.change_count;
}
