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
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Pixels top to bottom of column x: one stretch of the framebuffer, stored in pieces of
// 16, 8, 4, 2 or 1 bytes, the last piece of a size ending at the bottom (it may go over
// bytes already stored, which takes less than one more branch).
inline void fill_span(int x, int top, int bottom)
{
    uint8_t* p = video.pixels.data() + video_pixel_index(x, top);
    const size_t n = size_t(bottom - top + 1);
    const uint64_t eight = video.draw_color * 0x0101010101010101ull;
    if (n >= 16) {
        uint8_t* const end = p + n;
        for (; p + 16 <= end; p += 16) {
            memcpy(p, &eight, 8);
            memcpy(p + 8, &eight, 8);
        }
        memcpy(end - 16, &eight, 8);
        memcpy(end - 8, &eight, 8);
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

// A line with both ends on the screen: the pixels only (the caller marks rows and counts).
void draw_inside(int x0, int y0, int x, int y)
{
    const size_t h = size_t(video.height_px);
    const uint8_t color = video.draw_color;
    uint8_t* pixels = video.pixels.data();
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
    bresenham_line(x0, y0, x, y, [&](int px, int py) { pixels[size_t(px) * h + size_t(py)] = color; });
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

// The plot's own polyline, drawn column by column. Its points are all on the screen and
// each one is 0 or 1 pixel right of the one before. A column's pixels are then the span
// from the highest to the lowest of its points, widened by the part in it of the line that
// crosses to the next column (from its start to (m - 1) / 2 steps on, m its height) and of
// the one that came in (from min(steps + 1, m) on to its end): the same pixels the column
// runs above collect line by line. The points are checked and the columns found eight
// points at a time where the host has vector instructions.

// Points the column path takes at once; a longer polyline goes line by line.
constexpr int column_points = 128;

// A polyline's points with room around them: before the first stands the first again and
// behind the last the last repeats, so that a load of eight points never leaves the copy
// and the repeats add no pixel, no step and no column.
struct PointCopy {
    alignas(16) int16_t xs[1 + column_points + 8];
    alignas(16) int16_t ys[1 + column_points + 8];
};

void copy_points(PointCopy& p, const int16_t* xs, const int16_t* ys, int count)
{
    p.xs[0] = xs[0];
    p.ys[0] = ys[0];
    std::copy(xs, xs + count, p.xs + 1);
    std::copy(ys, ys + count, p.ys + 1);
    std::fill(std::begin(p.xs) + 1 + count, std::end(p.xs), xs[count - 1]);
    std::fill(std::begin(p.ys) + 1 + count, std::end(p.ys), ys[count - 1]);
}

struct PointScan {
    int top;              // highest point
    int bottom;           // lowest point
    uint64_t starts[2];   // bit k: point k is the first of a new pixel column
};

// 1 when every point is on the screen and each is 0 or 1 pixel right of the one before.
int scan_points_plain(const PointCopy& p, int count, PointScan& scan)
{
    const unsigned w = unsigned(video.width_px), h = unsigned(video.height_px);
    unsigned outside = 0;
    scan = PointScan{p.ys[1], p.ys[1], {0, 0}};
    for (int k = 0; k < count; ++k) {
        const int x = p.xs[1 + k], y = p.ys[1 + k], step = x - p.xs[k];
        outside |= unsigned(unsigned(x) >= w) | unsigned(unsigned(y) >= h) | unsigned(unsigned(step) > 1u);
        scan.top = std::min(scan.top, y);
        scan.bottom = std::max(scan.bottom, y);
        scan.starts[k / 64] |= uint64_t(step == 1) << (k % 64);
    }
    return !outside;
}

// Highest and lowest of the n points from s on (n >= 1).
inline void column_extremes_plain(const int16_t* y, int s, int n, int& top, int& bottom)
{
    top = bottom = y[s];
    for (int k = s + 1; k < s + n; ++k) {
        top = std::min(top, int(y[k]));
        bottom = std::max(bottom, int(y[k]));
    }
}

#if defined(__SSE2__)
// The lowest of the eight lanes of `low` and the highest of those of `high`: halves, then
// pairs, then neighbours, with the highest negated so that one minimum does both.
inline void reduce_lanes(__m128i low, __m128i high, int& top, int& bottom)
{
    const __m128i l = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0x4E));
    const __m128i h = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0x4E));
    __m128i t = _mm_unpacklo_epi64(l, _mm_sub_epi16(_mm_setzero_si128(), h));
    t = _mm_min_epi16(t, _mm_shuffle_epi32(t, 0xB1));
    t = _mm_min_epi16(t, _mm_srli_epi32(t, 16));
    top = int16_t(_mm_extract_epi16(t, 0));
    bottom = -int16_t(_mm_extract_epi16(t, 4));
}

inline __m128i load8(const int16_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// All 128 points (the repeats behind the last change nothing), eight at a time.
int scan_points_vector(const PointCopy& p, int, PointScan& scan)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i last_x = _mm_set1_epi16(int16_t(video.width_px - 1));
    const __m128i last_y = _mm_set1_epi16(int16_t(video.height_px - 1));
    __m128i bad = zero, low = load8(p.ys + 1), high = low;
    scan.starts[0] = scan.starts[1] = 0;
    for (int v = 0; v < column_points / 8; v += 2) {
        __m128i steps[2];
        for (int half = 0; half < 2; ++half) {
            const int k = 8 * (v + half);
            const __m128i x = load8(p.xs + 1 + k), y = load8(p.ys + 1 + k);
            const __m128i step = _mm_sub_epi16(x, load8(p.xs + k));
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi16(x, last_x), _mm_cmplt_epi16(x, zero)));
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi16(y, last_y), _mm_cmplt_epi16(y, zero)));
            // Any bit but the lowest set: a step left or of more than one pixel.
            bad = _mm_or_si128(bad, _mm_andnot_si128(one, step));
            low = _mm_min_epi16(low, y);
            high = _mm_max_epi16(high, y);
            steps[half] = _mm_cmpeq_epi16(step, one);
        }
        const uint64_t bits = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(steps[0], steps[1])));
        scan.starts[v / 8] |= bits << (8 * (v % 8));
    }
    reduce_lanes(low, high, scan.top, scan.bottom);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(bad, zero)) == 0xFFFF;
}

// Lanes 0 to n - 1 of eight set, for each n up to 8.
struct LaneMasks {
    alignas(16) int16_t lanes[9][8];
};

constexpr LaneMasks make_lane_masks()
{
    LaneMasks m{};
    for (int n = 0; n <= 8; ++n)
        for (int i = 0; i < 8; ++i) m.lanes[n][i] = int16_t(i < n ? -1 : 0);
    return m;
}

constexpr LaneMasks lane_masks = make_lane_masks();

// Eight points at a time, the last eight overlapping the ones before; a column of fewer
// than eight takes its first point in place of the lanes behind it.
inline void column_extremes_vector(const int16_t* y, int s, int n, int& top, int& bottom)
{
    __m128i low = load8(y + s), high;
    if (n <= 8) {
        const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_masks.lanes[n]));
        low = _mm_or_si128(_mm_and_si128(keep, low), _mm_andnot_si128(keep, _mm_set1_epi16(y[s])));
        high = low;
    } else {
        high = low;
        const int e = s + n - 1;
        for (int k = s + 8; k <= e - 7; k += 8) {
            low = _mm_min_epi16(low, load8(y + k));
            high = _mm_max_epi16(high, load8(y + k));
        }
        low = _mm_min_epi16(low, load8(y + e - 7));
        high = _mm_max_epi16(high, load8(y + e - 7));
    }
    reduce_lanes(low, high, top, bottom);
}
#endif

int polyline_by_columns(const int16_t* xs, const int16_t* ys, int count)
{
    if (count > column_points) return 0;
#if defined(__SSE2__)
    const bool vector = video_vector_paths;
#else
    const bool vector = false;
#endif
    PointCopy p;
    copy_points(p, xs, ys, count);
    PointScan scan;
    if (!(vector ? scan_points_vector(p, count, scan) : scan_points_plain(p, count, scan))) return 0;
    // Column by column: points s to b - 1, b the first of the next column (or count).
    const int16_t* y = p.ys + 1;
    uint64_t later[2] = {scan.starts[0], scan.starts[1]};
    int s = 0;
    int came = y[0];  // where the line that came in from the column before ends its part here
    for (;;) {
        int b = count;
        if (later[0]) {
            b = std::countr_zero(later[0]);
            later[0] &= later[0] - 1;
        } else if (later[1]) {
            b = 64 + std::countr_zero(later[1]);
            later[1] &= later[1] - 1;
        }
        int top, bottom;
#if defined(__SSE2__)
        if (vector)
            column_extremes_vector(y, s, b - s, top, bottom);
        else
#endif
            column_extremes_plain(y, s, b - s, top, bottom);
        top = std::min(top, came);
        bottom = std::max(bottom, came);
        if (b < count) {
            // The line to the next column: (m - 1) / 2 steps of its height m here (none when
            // m is 0), the rest there.
            const int y0 = y[b - 1], d = y[b] - y0, m = std::abs(d);
            const int here = (m - (m > 0)) >> 1;
            const int first_end = y0 + (d < 0 ? -here : here);
            top = std::min(top, first_end);
            bottom = std::max(bottom, first_end);
            came = first_end + (d > 0) - (d < 0);
        }
        fill_span(p.xs[b], top, bottom);
        if (b == count) break;
        s = b;
    }
    mark_rows(scan.top, scan.bottom);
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
