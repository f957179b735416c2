// The plot's own polyline, drawn column by column. Its points are all on the screen and
// each one is 0 or 1 pixel right of the one before. A column's pixels are then the span
// from the highest to the lowest of its points, widened by the part in it of the line that
// crosses to the next column (from its start to (m - 1) / 2 steps on, m its height) and of
// the one that came in (from min(steps + 1, m) on to its end): the pixels Bresenham's lines
// between the points set. Where the host has vector instructions the points are checked and
// the columns found and measured eight points at a time, every load of eight inside the
// caller's arrays (the last ones overlap the ones before).
//
// Each column's span is kept pending (Raster::pending) rather than stored, and a polyline
// equal to the one last drawn from about the same first column, with nothing else drawn
// on its columns since, changes no pixel and is only counted.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "pc/video/raster/raster.h"
#include "pc/video/raster/raster_spans.h"

namespace {

// Bresenham's line from y0 one pixel right to y, of height m = |y - y0|, takes (m - 1) / 2
// steps (none when m is 0) in its first column, down to first_end, and the rest in the
// next, from came on.
inline void crossing(int y0, int y, int16_t& first_end, int16_t& came)
{
    const int d = y - y0, m = std::abs(d), here = (m - (m > 0)) >> 1;
    first_end = int16_t(y0 + (d < 0 ? -here : here));
    came = int16_t(first_end + (d > 0) - (d < 0));
}

// Points the column path takes at once; a longer polyline goes line by line.
constexpr int column_points = 128;

// What the column path needs of the points. The crossings of the lines between columns
// (crossing()) are worked out only for the columns measured point by point.
struct PointScan {
    int top;              // highest point
    int bottom;           // lowest point
    uint64_t starts[2];   // bit k: point k is the first of a new pixel column
    // Against the lines of the cut last owed (Raster::band_top to band_bottom): of the
    // points before point k, how many lie on or above its top line (low byte) and how many
    // on or below its bottom line (high byte). A column's points reach over the band when
    // both counts grow across it.
    alignas(16) uint16_t reach[column_points + 8];
};

// Whether points s to b - 1 reach over the band: some lie on or above it, some on or below.
inline bool reach_over_band(const PointScan& scan, int s, int b)
{
    const unsigned counted = uint16_t(scan.reach[b] - scan.reach[s]);
    return (counted & 0xFF) && (counted >> 8);
}

// The point's share of PointScan::reach.
inline uint16_t band_reach(int y)
{
    return uint16_t((y <= raster.band_top ? 1 : 0) + (y >= raster.band_bottom ? 256 : 0));
}

// 1 when every point is on the screen and each is 0 or 1 pixel right of the one before.
int scan_points_plain(const int16_t* xs, const int16_t* ys, int count, PointScan& scan)
{
    const unsigned w = unsigned(raster.screen.width_px), h = unsigned(raster.screen.height_px);
    unsigned outside = 0;
    scan.top = scan.bottom = ys[0];
    scan.starts[0] = scan.starts[1] = 0;
    scan.reach[0] = 0;
    for (int k = 0; k < count; ++k) {
        const int x = xs[k], y = ys[k], step = k ? x - xs[k - 1] : 0;
        scan.reach[k + 1] = uint16_t(scan.reach[k] + band_reach(y));
        outside |= unsigned(unsigned(x) >= w) | unsigned(unsigned(y) >= h) | unsigned(unsigned(step) > 1u);
        scan.top = std::min(scan.top, y);
        scan.bottom = std::max(scan.bottom, y);
        scan.starts[k / 64] |= uint64_t(step == 1) << (k % 64);
    }
    return !outside;
}

// Highest and lowest of the n points from s on (n >= 1).
void column_extremes_plain(const int16_t* y, int s, int n, int& top, int& bottom)
{
    top = bottom = y[s];
    for (int k = s + 1; k < s + n; ++k) {
        top = std::min(top, int(y[k]));
        bottom = std::max(bottom, int(y[k]));
    }
}

// Lanes first to first + n - 1 of eight set, for each first and n that fit in eight.
struct LaneMasks {
    alignas(16) int16_t lanes[8][9][8];
};

constexpr LaneMasks make_lane_masks()
{
    LaneMasks m{};
    for (int first = 0; first < 8; ++first)
        for (int n = 0; first + n <= 8; ++n)
            for (int i = 0; i < 8; ++i) m.lanes[first][n][i] = int16_t(i >= first && i < first + n ? -1 : 0);
    return m;
}

constexpr LaneMasks lane_masks = make_lane_masks();

// Bytes 0 to n - 1 of sixteen set, for each n below 16.
struct ByteMasks {
    alignas(16) uint8_t bytes[16][16];
};

constexpr ByteMasks make_byte_masks()
{
    ByteMasks m{};
    for (int n = 0; n < 16; ++n)
        for (int i = 0; i < n; ++i) m.bytes[n][i] = 0xFF;
    return m;
}

constexpr ByteMasks byte_masks = make_byte_masks();

// Adds lines top to bottom of a column to its pending spans: nothing changes where one of
// them holds it already; those it overlaps or touches are merged with it; and where the
// column has no room for another, it is stored at once (`column` is the column's first
// pixel), which draws the same, since every pending span is in the same colour.
[[gnu::always_inline]] inline void defer_span(int x, PendingSpans& c, uint8_t* column, int top, int bottom,
                                              uint8_t colour)
{
    // A cut owed by a text row is made first, unless the new span covers the row's lines in
    // this column: then the plot is drawn over the text again there, as if the cut had been
    // made and the span added.
    if (c.cut_top >= 0) {
        if (top <= c.cut_top && bottom >= c.cut_bottom)
            c.cut_top = -1;
        else
            raster_settle_cut(x, c);
    }
    int n = c.count;
    // The plot drawn again over its own span: one span, which holds the new one or meets it.
    if (n == 1) {
        if (top >= c.top[0] && bottom <= c.bottom[0]) return;
        if (top <= c.bottom[0] + 1 && bottom + 1 >= c.top[0]) {
            c.top[0] = int16_t(std::min(top, int(c.top[0])));
            c.bottom[0] = int16_t(std::max(bottom, int(c.bottom[0])));
            return;
        }
    }
    // A text row cut the column's span in two, and the new span reaches over the gap into
    // both (or lies in one of them that meets the other): the three are one span.
    if (n == 2 && top <= c.bottom[0] + 1 && bottom + 1 >= c.top[0] && top <= c.bottom[1] + 1 &&
        bottom + 1 >= c.top[1]) {
        c.top[0] = int16_t(std::min({top, int(c.top[0]), int(c.top[1])}));
        c.bottom[0] = int16_t(std::max({bottom, int(c.bottom[0]), int(c.bottom[1])}));
        c.count = 1;
        return;
    }
    for (int i = 0; i < n; ++i)
        if (top >= c.top[i] && bottom <= c.bottom[i]) return;
    for (int i = 0; i < n;) {
        if (top <= c.bottom[i] + 1 && bottom + 1 >= c.top[i]) {
            top = std::min(top, int(c.top[i]));
            bottom = std::max(bottom, int(c.bottom[i]));
            --n;
            c.top[i] = c.top[n];
            c.bottom[i] = c.bottom[n];
        } else {
            ++i;
        }
    }
    if (n == raster_column_spans) {
        memset(column + top, colour, size_t(bottom - top + 1));
        raster_clear_cell_bits(raster.glyphs_stored, x, x, top, bottom);
        return;
    }
    c.top[n] = int16_t(top);
    c.bottom[n] = int16_t(bottom);
    c.count = int16_t(n + 1);
}

// The column path once for each kind of instructions (see raster_columns.inc).
namespace plain {
#define RASTER_COLUMNS_LEVEL 0
#include "pc/video/raster/raster_columns.inc"
#undef RASTER_COLUMNS_LEVEL
}  // namespace plain

#if defined(__SSE2__)
namespace base {
#define RASTER_COLUMNS_LEVEL 1
#include "pc/video/raster/raster_columns.inc"
#undef RASTER_COLUMNS_LEVEL
}  // namespace base

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RASTER_HAS_WIDE 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
#define RASTER_COLUMNS_LEVEL 2
#include "pc/video/raster/raster_columns.inc"
#undef RASTER_COLUMNS_LEVEL
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#endif

bool host_has_wide()
{
#if defined(RASTER_HAS_WIDE)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// A polyline of the column path as it was last drawn from about the same first column,
// and when, with the span it sets in each of its columns. Drawing the same points again
// in the same colour changes no pixel as long as nothing else has drawn on its columns
// since: its spans are still pending, or stored and not drawn over. Where something has
// (the header's text over the plot), the kept spans are added to the columns' pending ones
// as the column path would add them, without measuring the points again. The plot draws
// the same chunk at the same place over and over where the spectrum does not change.
// Kept outside the Raster record, whose clock tells when the entries are out of date.
struct DrawnPolyline {
    uint64_t clock;    // Raster::clock after it was drawn; 0: none
    unsigned misses;   // polylines from about its first column since it was last drawn again
    int count;
    int top;
    int bottom;
    int16_t xs[column_points];
    int16_t ys[column_points];
    bool measured;     // its columns' spans are in drawn_spans (measured when first needed)
};
constexpr int drawn_slots = 128;  // by first column / 8: the plot's chunks are 8 or more apart
DrawnPolyline drawn_polylines[drawn_slots];
// The top and bottom line of each column of the kept polylines, from their first column on:
// apart from them, so that a run whose plot never comes again never touches these pages.
int16_t drawn_spans[drawn_slots][column_points][2];

// The span of each column of the points, as the column path measures it: its highest and
// lowest point, widened by the parts in it of the lines that come in and go on.
void measure_columns(const int16_t* xs, const int16_t* y, int count, int16_t (*spans)[2])
{
    int16_t came = y[0];
    for (int s = 0, k = 0;; ++k) {
        int b = s + 1;
        while (b < count && xs[b] == xs[s]) ++b;
        int16_t first_end = y[count - 1], next_came = 0;
        if (b < count) crossing(y[b - 1], y[b], first_end, next_came);
        int top = std::min(came, first_end), bottom = std::max(came, first_end);
        for (int i = s; i < b; ++i) {
            top = std::min(top, int(y[i]));
            bottom = std::max(bottom, int(y[i]));
        }
        spans[k][0] = int16_t(top);
        spans[k][1] = int16_t(bottom);
        if (b == count) return;
        came = next_came;
        s = b;
    }
}

// The kept polyline drawn again: its spans added to the pending ones, column by column.
void draw_kept_spans(DrawnPolyline& kept, uint8_t colour)
{
    int16_t (*const spans)[2] = drawn_spans[&kept - drawn_polylines];
    if (!kept.measured) {
        measure_columns(kept.xs, kept.ys, kept.count, spans);
        kept.measured = true;
    }
    const int x0 = kept.xs[0], columns = kept.xs[kept.count - 1] - x0 + 1;
    PendingSpans* const pending = raster.pending.data() + x0;
    for (int k = 0; k < columns; ++k)
        defer_span(x0 + k, pending[k], raster_column(x0 + k), spans[k][0], spans[k][1], colour);
}

// The bookkeeping of a polyline the column path drew (or found drawn before).
[[gnu::always_inline]] inline void column_polyline_done(const int16_t* xs, int count, int top, int bottom)
{
    // Spans kept pending leave the glyphs stored beneath them.
    raster_clear_cell_bits(raster.intact_cells, xs[0], xs[count - 1], top, bottom);
    if (!raster_defer_spans) raster_clear_cell_bits(raster.glyphs_stored, xs[0], xs[count - 1], top, bottom);
}

// Columns xs[0] to xs[count - 1] hold spans pending now.
[[gnu::always_inline]] inline void spans_pending_in(const int16_t* xs, int count, uint8_t colour)
{
    if (!raster.spans_pending) {
        raster.spans_pending = true;
        raster.pending_colour = colour;
        raster.pending_left = xs[0];
        raster.pending_right = xs[count - 1];
    } else {
        raster.pending_left = std::min(raster.pending_left, int(xs[0]));
        raster.pending_right = std::max(raster.pending_right, int(xs[count - 1]));
    }
}

}  // namespace

int raster_polyline(const int16_t* xs, const int16_t* y, int count, uint8_t colour, int& top, int& bottom)
{
    if (count > column_points || raster.screen.width_px == 0) return 0;
    // Spans pending in another colour are stored first: those of one colour only commute.
    if (raster.spans_pending && raster.pending_colour != colour) raster_store_spans();
    if (raster.plot_colour != colour) {
        raster.plot_colour = colour;
        raster.all_written = ++raster.clock;
    }
    // The ends across the screen first: the plot's chunks past the axis's end are not its kind.
    const unsigned w = unsigned(raster.screen.width_px);
    if (unsigned(xs[0]) >= w || unsigned(xs[count - 1]) >= w) return 0;
    DrawnPolyline& before = drawn_polylines[(unsigned(xs[0]) / 8) % drawn_slots];
    if (raster_defer_spans) {
        // The first and last heights first: a noisy spectrum's points differ there already.
        // One kept before the last mode set is for another screen.
        if (before.count == count && before.clock > raster.screen_set && before.ys[0] == y[0] &&
            before.ys[count - 1] == y[count - 1] && !memcmp(before.ys, y, sizeof y[0] * size_t(count)) &&
            !memcmp(before.xs, xs, sizeof xs[0] * size_t(count))) {
            before.misses = 0;
            top = before.top;
            bottom = before.bottom;
            const uint64_t* written = raster.column_written.data();
            uint64_t last = 0;
            for (int x = xs[0]; x <= xs[count - 1]; ++x) last = std::max(last, written[x]);
            // Nothing drew on its columns since: the pixels are as it leaves them.
            if (before.clock > raster.all_written && last < before.clock) {
                column_polyline_done(xs, count, top, bottom);
                return 1;
            }
            draw_kept_spans(before, colour);
            spans_pending_in(xs, count, colour);
            column_polyline_done(xs, count, top, bottom);
            before.clock = ++raster.clock;
            return 1;
        }
        // One out of date (a mode set, another colour, the pixels taken since) counts its
        // misses afresh, so each screen keeps polylines alike whatever was drawn before.
        if (before.clock <= raster.all_written) before.misses = 0;
        ++before.misses;
    }
    PointScan scan;
    int drawn = 0;
#if defined(RASTER_HAS_WIDE)
    if (raster_paths == RasterPaths::wide && count >= 8 && host_has_wide())
        drawn = wide::polyline_by_columns(xs, y, count, scan, colour);
    else
#endif
#if defined(__SSE2__)
    if (raster_paths != RasterPaths::plain && count >= 8)
        drawn = base::polyline_by_columns(xs, y, count, scan, colour);
    else
#endif
        drawn = plain::polyline_by_columns(xs, y, count, scan, colour);
    if (!drawn) return 0;
    if (raster_defer_spans) spans_pending_in(xs, count, colour);
    column_polyline_done(xs, count, scan.top, scan.bottom);
    top = scan.top;
    bottom = scan.bottom;
    // Where the points keep changing (a noisy spectrum), they are kept only now and then.
    if (raster_defer_spans && (before.misses < 8 || before.misses % 64 == 0)) {
        memcpy(before.xs, xs, sizeof xs[0] * size_t(count));
        memcpy(before.ys, y, sizeof y[0] * size_t(count));
        before.count = count;
        before.top = scan.top;
        before.bottom = scan.bottom;
        before.measured = false;
        before.clock = ++raster.clock;
    }
    return 1;
}
