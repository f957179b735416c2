// The pending spans' own operations, shared by the column path (raster_polyline.cpp) and
// the stores, drops and cuts (raster_spans.cpp); inline, since the column path runs them
// for every column of every chunk.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/video/raster/raster.h"

// The text row of pixel line y: y / cell height, as a multiplication by the reciprocal
// rounded up (a division costs more than the rest of clearing the cells' bits).
constexpr uint32_t raster_row_reciprocal(int cell)
{
    return uint32_t((65536 + cell - 1) / cell);
}

constexpr bool raster_reciprocal_rows_exact()
{
    for (int cell : {8, 14, 16})
        for (uint32_t y = 0; y < 4096; ++y)
            if (((y * raster_row_reciprocal(cell)) >> 16) != y / uint32_t(cell)) return false;
    return true;
}
static_assert(raster_reciprocal_rows_exact(), "every pixel line of every mode is below 4096");

inline int raster_row_of_line(int y)
{
    return int((uint32_t(y) * raster.row_reciprocal) >> 16);
}

// Clears, in one bit per cell row and cell column (as Raster::intact_cells), the cells of
// pixel columns x0 to x1 and lines y0 to y1.
inline void raster_clear_cell_bits(std::vector<uint32_t>& bits, int x0, int x1, int y0, int y1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, raster.screen.width_px - 1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, raster.screen.height_px - 1);
    if (x0 > x1 || y0 > y1 || bits.empty()) return;
    const int r0 = std::min(raster_row_of_line(y0), 31), r1 = std::min(raster_row_of_line(y1), 31);
    const uint32_t rows = (r1 == 31 ? ~0u : (2u << r1) - 1) & ~((1u << r0) - 1);
    const size_t last = std::min(size_t(x1 / 8), bits.size() - 1);
    for (size_t c = size_t(x0 / 8); c <= last; ++c) bits[c] &= ~rows;
}

inline uint8_t* raster_column(int x)
{
    return raster.screen.pixels + size_t(x) * size_t(raster.screen.height_px);
}

// Lines from to of column x, now.
inline void raster_store_span(int x, int from, int to, uint8_t colour)
{
    memset(raster_column(x) + from, colour, size_t(to - from + 1));
    raster_clear_cell_bits(raster.glyphs_stored, x, x, from, to);
}

// The pending spans' parts within lines y0 to y1 of the column at x: stored, or where
// `store` is false only taken out of the pending spans. The parts outside stay pending.
inline void raster_take_column_lines(int x, PendingSpans& c, int y0, int y1, bool store)
{
    const uint8_t colour = raster.pending_colour;
    // The commonest case first: the plot's one span reaches across the text row.
    if (c.count == 1 && c.top[0] < y0 && c.bottom[0] > y1) {
        if (store) raster_store_span(x, y0, y1, colour);
        c.top[1] = int16_t(y1 + 1);
        c.bottom[1] = c.bottom[0];
        c.bottom[0] = int16_t(y0 - 1);
        c.count = 2;
        return;
    }
    for (int i = 0; i < c.count;) {
        const int top = c.top[i], bottom = c.bottom[i];
        if (bottom < y0 || top > y1) {
            ++i;
            continue;
        }
        const bool above = top < y0, below = bottom > y1;
        if (above && below && c.count == raster_column_spans) {
            // No room for the part below: the whole span is stored.
            raster_store_span(x, top, bottom, colour);
        } else {
            if (store) raster_store_span(x, std::max(top, y0), std::min(bottom, y1), colour);
            if (above && below) {
                c.top[c.count] = int16_t(y1 + 1);
                c.bottom[c.count] = int16_t(bottom);
                ++c.count;
            }
            if (above) {
                c.bottom[i] = int16_t(y0 - 1);
                ++i;
                continue;
            }
            if (below) {
                c.top[i] = int16_t(y1 + 1);
                ++i;
                continue;
            }
        }
        --c.count;
        c.top[i] = c.top[c.count];
        c.bottom[i] = c.bottom[c.count];
    }
}

// A cut the column still owes (see raster_cells_replaced) is made: its lines are taken out
// of the spans that were pending when the cells were replaced, which are the column's
// spans until it is settled. It never stores a pixel: a cut is owed only where the column
// had room for the part below.
inline void raster_settle_cut(int x, PendingSpans& c)
{
    if (c.cut_top < 0) return;
    const int y0 = c.cut_top, y1 = c.cut_bottom;
    c.cut_top = -1;
    raster_take_column_lines(x, c, y0, y1, false);
}
