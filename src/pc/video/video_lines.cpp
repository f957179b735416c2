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
//
// Those column spans are not stored at once but kept pending per column (Video::pending):
// setting pixels to one colour commutes with setting others to the same colour, so spans
// of one colour may be stored in any order and merged where they overlap or touch, as
// long as it happens before anything else looks at or draws on those pixels. Lines and
// other polylines store the pending spans in their bounding box first, a polyline in
// another colour all of them, the teletype drops those in the cells it replaces whole, and
// every other reader or writer takes the pixels through video_pixels(). A plot drawn over
// and over in one place then costs a comparison per column instead of its stores.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "pc/video/bresenham.h"
#include "pc/video/video.h"

namespace {

bool inside(int x, int y)
{
    return unsigned(x) < unsigned(video.width_px) && unsigned(y) < unsigned(video.height_px);
}

// The text row of pixel line y: y / cell height, as a multiplication by the reciprocal
// rounded up, kept for the cell height last asked for (a division costs more than the
// rest of marking the rows).
constexpr uint32_t row_reciprocal(int cell)
{
    return uint32_t((65536 + cell - 1) / cell);
}

constexpr bool reciprocal_rows_exact()
{
    for (int cell : {8, 14, 16})
        for (uint32_t y = 0; y < 4096; ++y)
            if (((y * row_reciprocal(cell)) >> 16) != y / uint32_t(cell)) return false;
    return true;
}
static_assert(reciprocal_rows_exact(), "every pixel line of every mode is below 4096");

inline int row_of_line(int y)
{
    static int cell = 0;
    static uint32_t reciprocal = 0;
    if (cell != video.cell_height_px) {
        cell = video.cell_height_px;
        reciprocal = row_reciprocal(cell);
    }
    return int((uint32_t(y) * reciprocal) >> 16);
}

void mark_rows(int top, int bottom)
{
    const int last = std::min(row_of_line(bottom), video.rows - 1);
    uint8_t* const dirty = video.dirty_rows.data();
    for (int r = row_of_line(top); r <= last; ++r) dirty[r] = 1;
}

// n pixels from p on down one column: one stretch of the framebuffer, stored in pieces of
// 16, 8, 4, 2 or 1 bytes, the last piece of a size ending at the bottom (it may go over
// bytes already stored, which takes less than one more branch). `eight` is the colour in
// each of its bytes.
inline void fill_run(uint8_t* p, size_t n, uint64_t eight)
{
    if (n >= 16) {
        const uint64_t sixteen[2] = {eight, eight};
        uint8_t* const last = p + n - 16;
        memcpy(p, sixteen, 16);
        memcpy(last, sixteen, 16);
        for (p += 16; p < last; p += 16) memcpy(p, sixteen, 16);
    } else if (n >= 8) {
        memcpy(p, &eight, 8);
        memcpy(p + n - 8, &eight, 8);
    } else if (n >= 4) {
        memcpy(p, &eight, 4);
        memcpy(p + n - 4, &eight, 4);
    } else {
        p[0] = p[n / 2] = p[n - 1] = uint8_t(eight);
    }
}

uint64_t colour_bytes()
{
    return video.draw_color * 0x0101010101010101ull;
}

// Pixels top to bottom of column x.
void fill_span(int x, int top, int bottom)
{
    fill_run(video.frame.data() + video_pixel_index(x, top), size_t(bottom - top + 1), colour_bytes());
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
    uint8_t* pixels = video.frame.data();
    int top = h, bottom = -1;
    bresenham_line(x0, y0, x, y, [&](int px, int py) {
        if (px < 0 || px >= w || py < 0 || py >= h) return;
        pixels[video_pixel_index(px, py)] = color;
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
    if (run.x >= 0) fill_span(run.x, run.top, run.bottom);
}

// Bresenham's line from y0 one pixel right to y, of height m = |y - y0|, takes (m - 1) / 2
// steps (none when m is 0) in its first column, down to first_end, and the rest in the
// next, from came on.
inline void crossing(int y0, int y, int16_t& first_end, int16_t& came)
{
    const int d = y - y0, m = std::abs(d), here = (m - (m > 0)) >> 1;
    first_end = int16_t(y0 + (d < 0 ? -here : here));
    came = int16_t(first_end + (d > 0) - (d < 0));
}

// Adds a line wholly on the screen whose end is 0 or 1 pixel right of its start to the
// column runs (`run` is at the start's column).
inline void add_line_to_columns(ColumnRun& run, int x0, int y0, int x, int y)
{
    if (x == x0) {
        run.top = std::min(run.top, std::min(y0, y));
        run.bottom = std::max(run.bottom, std::max(y0, y));
        return;
    }
    int16_t first_end, came;
    crossing(y0, y, first_end, came);
    run.top = std::min(run.top, std::min(y0, int(first_end)));
    run.bottom = std::max(run.bottom, std::max(y0, int(first_end)));
    fill_column(run);
    run = ColumnRun{x, std::min(int(came), y), std::max(int(came), y)};
}

// The plot's own polyline, drawn column by column. Its points are all on the screen and
// each one is 0 or 1 pixel right of the one before. A column's pixels are then the span
// from the highest to the lowest of its points, widened by the part in it of the line that
// crosses to the next column (from its start to (m - 1) / 2 steps on, m its height) and of
// the one that came in (from min(steps + 1, m) on to its end): the same pixels the column
// runs above collect line by line. Where the host has vector instructions the points are
// checked and the columns found and measured eight points at a time, every load of eight
// inside the caller's arrays (the last ones overlap the ones before).

// Points the column path takes at once; a longer polyline goes line by line.
constexpr int column_points = 128;

// What the column path needs of the points. The crossings of the lines between columns
// (crossing()) are worked out only for the columns measured point by point.
struct PointScan {
    int top;              // highest point
    int bottom;           // lowest point
    uint64_t starts[2];   // bit k: point k is the first of a new pixel column
    // Against the lines of the cut last owed (Video::band_top to band_bottom): of the points
    // before point k, how many lie on or above its top line (low byte) and how many on or
    // below its bottom line (high byte). A column's points reach over the band when both
    // counts grow across it.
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
    return uint16_t((y <= video.band_top ? 1 : 0) + (y >= video.band_bottom ? 256 : 0));
}

// 1 when every point is on the screen and each is 0 or 1 pixel right of the one before.
int scan_points_plain(const int16_t* xs, const int16_t* ys, int count, PointScan& scan)
{
    const unsigned w = unsigned(video.width_px), h = unsigned(video.height_px);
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

void clear_cell_bits(std::vector<uint32_t>& bits, int x0, int x1, int y0, int y1);

// Lines from to of column x, now.
void store_span(int x, int from, int to, uint8_t colour)
{
    memset(video.frame.data() + video_pixel_index(x, from), colour, size_t(to - from + 1));
    clear_cell_bits(video.glyphs_stored, x, x, from, to);
}

// The pending spans' parts within lines y0 to y1 of the column at x: stored, or where
// `store` is false only taken out of the pending spans. The parts outside stay pending.
void take_column_lines(int x, PendingSpans& c, int y0, int y1, bool store)
{
    const uint8_t colour = video.pending_colour;
    // The commonest case first: the plot's one span reaches across the text row.
    if (c.count == 1 && c.top[0] < y0 && c.bottom[0] > y1) {
        if (store) store_span(x, y0, y1, colour);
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
        if (above && below && c.count == video_column_spans) {
            // No room for the part below: the whole span is stored.
            store_span(x, top, bottom, colour);
        } else {
            if (store) store_span(x, std::max(top, y0), std::min(bottom, y1), colour);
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

// A cut the column still owes (see video_cells_replaced) is made: its lines are taken out
// of the spans that were pending when the cells were replaced, which are the column's
// spans until it is settled. It never stores a pixel: a cut is owed only where the column
// had room for the part below.
void settle_cut(int x, PendingSpans& c)
{
    if (c.cut_top < 0) return;
    const int y0 = c.cut_top, y1 = c.cut_bottom;
    c.cut_top = -1;
    take_column_lines(x, c, y0, y1, false);
}

// The pending spans' parts within columns x0 to x1 and lines y0 to y1: stored, or where
// `store` is false only taken out of the pending spans. The parts outside stay pending.
void take_spans_in(int x0, int x1, int y0, int y1, bool store)
{
    if (!video.spans_pending) return;
    x0 = std::max(x0, video.pending_left);
    x1 = std::min(x1, video.pending_right);
    PendingSpans* const columns = video.pending.data();
    for (int x = x0; x <= x1; ++x) {
        PendingSpans& c = columns[x];
        settle_cut(x, c);
        take_column_lines(x, c, y0, y1, store);
    }
}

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
            settle_cut(x, c);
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
    if (n == video_column_spans) {
        memset(column + top, colour, size_t(bottom - top + 1));
        clear_cell_bits(video.glyphs_stored, x, x, top, bottom);
        return;
    }
    c.top[n] = int16_t(top);
    c.bottom[n] = int16_t(bottom);
    c.count = int16_t(n + 1);
}

namespace plain {
#define VIDEO_COLUMNS_LEVEL 0
#include "pc/video/video_columns.inc"
#undef VIDEO_COLUMNS_LEVEL
}  // namespace plain

#if defined(__SSE2__)
namespace base {
#define VIDEO_COLUMNS_LEVEL 1
#include "pc/video/video_columns.inc"
#undef VIDEO_COLUMNS_LEVEL
}  // namespace base

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VIDEO_HAS_WIDE 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
#define VIDEO_COLUMNS_LEVEL 2
#include "pc/video/video_columns.inc"
#undef VIDEO_COLUMNS_LEVEL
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
#if defined(VIDEO_HAS_WIDE)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// A polyline of the column path as it was last drawn from about the same first column,
// and when. Drawing the same points again in the same colour changes no pixel as long as
// nothing else has drawn on its columns since: its spans are still pending, or stored and
// not drawn over. The plot draws the same chunk at the same place over and over where the
// spectrum does not change. Kept outside the Video record, whose clock tells when the
// entries are out of date.
struct DrawnPolyline {
    uint64_t clock;    // video_write_clock after it was drawn; 0: none
    unsigned misses;   // polylines from about its first column since it was last drawn again
    int count;
    int top;
    int bottom;
    int16_t xs[column_points];
    int16_t ys[column_points];
};
constexpr int drawn_slots = 128;  // by first column / 8: the plot's chunks are 8 or more apart
DrawnPolyline drawn_polylines[drawn_slots];

// The bookkeeping of a polyline the column path drew (or found drawn before).
void column_polyline_done(const int16_t* xs, const int16_t* y, int count, int top, int bottom)
{
    // Spans kept pending leave the glyphs stored beneath them.
    if (video_defer_spans)
        clear_cell_bits(video.intact_cells, xs[0], xs[count - 1], top, bottom);
    else
        video_cells_touched(xs[0], xs[count - 1], top, bottom);
    mark_rows(top, bottom);
    video.change_count += unsigned(count - 1);
    video.pen_x = xs[count - 1];
    video.pen_y = y[count - 1];
}

int polyline_by_columns(const int16_t* xs, const int16_t* y, int count)
{
    if (count > column_points) return 0;
    // Spans pending in another colour are stored first: those of one colour only commute.
    if (video.spans_pending && video.pending_colour != video.draw_color) video_store_spans();
    if (video.plot_colour != video.draw_color) {
        video.plot_colour = video.draw_color;
        video.all_written = ++video_write_clock;
    }
    DrawnPolyline& before = drawn_polylines[(unsigned(xs[0]) / 8) % drawn_slots];
    if (video_defer_spans) {
        // The first and last heights first: a noisy spectrum's points differ there already.
        if (before.count == count && before.clock > video.all_written && before.ys[0] == y[0] &&
            before.ys[count - 1] == y[count - 1] && !memcmp(before.ys, y, sizeof y[0] * size_t(count)) &&
            !memcmp(before.xs, xs, sizeof xs[0] * size_t(count))) {
            const uint64_t* written = video.column_written.data();
            uint64_t last = 0;
            for (int x = xs[0]; x <= xs[count - 1]; ++x) last = std::max(last, written[x]);
            if (last < before.clock) {
                before.misses = 0;
                column_polyline_done(xs, y, count, before.top, before.bottom);
                return 1;
            }
        }
        // One out of date (a mode set, another colour, the pixels taken since) counts its
        // misses afresh, so each screen keeps polylines alike whatever was drawn before.
        if (before.clock <= video.all_written) before.misses = 0;
        ++before.misses;
    }
    PointScan scan;
    int drawn = 0;
#if defined(VIDEO_HAS_WIDE)
    if (video_paths == VideoPaths::wide && count >= 8 && host_has_wide())
        drawn = wide::polyline_by_columns(xs, y, count, scan);
    else
#endif
#if defined(__SSE2__)
    if (video_paths != VideoPaths::plain && count >= 8)
        drawn = base::polyline_by_columns(xs, y, count, scan);
    else
#endif
        drawn = plain::polyline_by_columns(xs, y, count, scan);
    if (!drawn) return 0;
    if (video_defer_spans) {
        if (!video.spans_pending) {
            video.spans_pending = true;
            video.pending_colour = video.draw_color;
            video.pending_left = xs[0];
            video.pending_right = xs[count - 1];
        } else {
            video.pending_left = std::min(video.pending_left, int(xs[0]));
            video.pending_right = std::max(video.pending_right, int(xs[count - 1]));
        }
    }
    column_polyline_done(xs, y, count, scan.top, scan.bottom);
    // Where the points keep changing (a noisy spectrum), they are kept only now and then.
    if (video_defer_spans && (before.misses < 8 || before.misses % 64 == 0)) {
        memcpy(before.xs, xs, sizeof xs[0] * size_t(count));
        memcpy(before.ys, y, sizeof y[0] * size_t(count));
        before.count = count;
        before.top = scan.top;
        before.bottom = scan.bottom;
        before.clock = ++video_write_clock;
    }
    return 1;
}

// The cells a line or polyline may draw on, its points' bounding box, are no longer intact,
// and the pending spans there are stored before it draws.
void touch_cells_of(const int16_t* xs, const int16_t* ys, int count)
{
    const auto [left, right] = std::minmax_element(xs, xs + count);
    const auto [top, bottom] = std::minmax_element(ys, ys + count);
    video_cells_touched(*left, *right, *top, *bottom);
    video_store_spans_in(*left, *right, *top, *bottom);
    video_columns_written(*left, *right);
}

}  // namespace

namespace {

// Clears, in one bit per cell row and cell column (as intact_cells), the cells of pixel
// columns x0 to x1 and lines y0 to y1.
void clear_cell_bits(std::vector<uint32_t>& bits, int x0, int x1, int y0, int y1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, video.width_px - 1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, video.height_px - 1);
    if (x0 > x1 || y0 > y1 || bits.empty()) return;
    const int r0 = std::min(row_of_line(y0), 31), r1 = std::min(row_of_line(y1), 31);
    const uint32_t rows = (r1 == 31 ? ~0u : (2u << r1) - 1) & ~((1u << r0) - 1);
    const size_t last = std::min(size_t(x1 / 8), bits.size() - 1);
    for (size_t c = size_t(x0 / 8); c <= last; ++c) bits[c] &= ~rows;
}

}  // namespace

void video_cells_touched(int x0, int x1, int y0, int y1)
{
    clear_cell_bits(video.intact_cells, x0, x1, y0, y1);
    clear_cell_bits(video.glyphs_stored, x0, x1, y0, y1);
}

void video_columns_written(int x0, int x1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, video.width_px - 1);
    const uint64_t now = ++video_write_clock;
    uint64_t* const written = video.column_written.data();
    for (int x = x0; x <= x1; ++x) written[x] = now;
}

void video_store_spans()
{
    if (!video.spans_pending) return;
    video.spans_pending = false;
    for (int x = video.pending_left; x <= video.pending_right; ++x) {
        PendingSpans& c = video.pending[size_t(x)];
        settle_cut(x, c);
        for (int i = 0; i < c.count; ++i) store_span(x, c.top[i], c.bottom[i], video.pending_colour);
        c.count = 0;
    }
}

void video_store_spans_in(int x0, int x1, int y0, int y1)
{
    take_spans_in(x0, x1, y0, y1, true);
}

void video_cells_replaced(int x0, int x1, int y0, int y1)
{
    video_columns_written(x0, x1);
    if (!video.spans_pending) return;
    x0 = std::max(x0, video.pending_left);
    x1 = std::min(x1, video.pending_right);
    PendingSpans* const columns = video.pending.data();
    for (int x = x0; x <= x1; ++x) {
        PendingSpans& c = columns[x];
        // The column owes the cut instead of making it now: the plot is mostly drawn over the
        // row again before anything else comes, which makes the cut unneeded. A column that
        // owes one already makes that first; one with no room for the part below a span
        // makes the cut now, since making it may store that span, which must come before
        // the glyphs.
        settle_cut(x, c);
        if (c.count == video_column_spans) {
            take_column_lines(x, c, y0, y1, false);
        } else if (c.count) {
            c.cut_top = int16_t(y0);
            c.cut_bottom = int16_t(y1);
            video.band_top = y0;
            video.band_bottom = y1;
        }
    }
}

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
    video_cells_touched(std::min(x0, x), std::max(x0, x), std::min(y0, y), std::max(y0, y));
    video_store_spans_in(std::min(x0, x), std::max(x0, x), std::min(y0, y), std::max(y0, y));
    video_columns_written(std::min(x0, x), std::max(x0, x));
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
    touch_cells_of(xs, ys, count);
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
