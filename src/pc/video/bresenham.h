// Bresenham's line: every pixel from (x0, y0) to (x1, y1), both ends included, each
// handed to `plot(x, y)`. One stepping for the graphics library's lines and the Hercules
// page's, so both draw the same pixels for the same end points.
#pragma once
#include <cstdlib>

template <typename Plot>
inline void bresenham_line(int x0, int y0, int x1, int y1, Plot plot)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(x0, y0);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}
