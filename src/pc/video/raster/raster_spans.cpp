// The raster's record through a screen's life: its reset and each mode set, the stores of
// the pending spans before anything else reads or draws pixels, the cuts a text row owes
// them, and the clocks and cell bits that what else draws moves and clears.
//
// The pending spans are stored late: setting pixels to one colour commutes with setting
// others to the same colour, so spans of one colour may be stored in any order and merged
// where they overlap or touch, as long as it happens before anything else looks at or
// draws on those pixels. Lines and other polylines store the pending spans in their
// bounding box first, a polyline in another colour all of them, the teletype drops those
// in the cells it replaces whole, and every other reader or writer has them all stored.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "pc/video/raster/assign_zeros.h"
#include "pc/video/raster/raster.h"
#include "pc/video/raster/raster_spans.h"

Raster raster;
RasterPaths raster_paths = RasterPaths::wide;
bool raster_glyph_reuse = true;
bool raster_defer_spans = true;

namespace {

// The columns x0 to x1 (clipped to the screen) are drawn on now.
void columns_written(int x0, int x1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, raster.screen.width_px - 1);
    const uint64_t now = ++raster.clock;
    uint64_t* const written = raster.column_written.data();
    for (int x = x0; x <= x1; ++x) written[x] = now;
}

}  // namespace

void reset_raster()
{
    // The buffers are kept (raster_new_screen sizes and clears every one of them): a reset
    // per run need not allocate them again.
    Raster kept = std::move(raster);
    raster = Raster{};
    raster.pending = std::move(kept.pending);
    raster.intact_cells = std::move(kept.intact_cells);
    raster.glyphs_stored = std::move(kept.glyphs_stored);
    raster.glyph_colour = std::move(kept.glyph_colour);
    raster.column_written = std::move(kept.column_written);
    raster.clock = kept.clock;
    raster_new_screen(RasterScreen{nullptr, nullptr, 0, 0, 16});
}

void raster_new_screen(const RasterScreen& screen)
{
    raster.screen = screen;
    raster.columns = screen.width_px / 8;
    raster.row_reciprocal = raster_row_reciprocal(screen.cell_height_px);
    // The screen is cleared: spans still pending from before are dropped with it.
    const size_t width = size_t(screen.width_px);
    raster.pending.assign(width, PendingSpans{});
    raster.spans_pending = false;
    raster.band_top = raster.band_bottom = -1;
    assign_zeros(raster.column_written, width);
    raster.all_written = raster.screen_set = ++raster.clock;
    // Every cell starts blank, which is no glyph's picture until the teletype draws one.
    const int rows = screen.cell_height_px > 0 ? screen.height_px / screen.cell_height_px : 0;
    assign_zeros(raster.intact_cells, size_t(raster.columns));
    assign_zeros(raster.glyphs_stored, size_t(raster.columns));
    assign_zeros(raster.glyph_colour, size_t(raster.columns) * size_t(rows));
}

void raster_screen_moved(uint8_t* pixels)
{
    raster.screen.pixels = pixels;
}

void raster_store_spans()
{
    if (!raster.spans_pending) return;
    raster.spans_pending = false;
    for (int x = raster.pending_left; x <= raster.pending_right; ++x) {
        PendingSpans& c = raster.pending[size_t(x)];
        raster_settle_cut(x, c);
        for (int i = 0; i < c.count; ++i) raster_store_span(x, c.top[i], c.bottom[i], raster.pending_colour);
        c.count = 0;
    }
}

void raster_screen_written()
{
    raster_store_spans();
    raster.all_written = ++raster.clock;
    std::fill(raster.intact_cells.begin(), raster.intact_cells.end(), 0u);
    std::fill(raster.glyphs_stored.begin(), raster.glyphs_stored.end(), 0u);
}

void raster_before_drawing(int x0, int x1, int y0, int y1)
{
    raster_clear_cell_bits(raster.intact_cells, x0, x1, y0, y1);
    raster_clear_cell_bits(raster.glyphs_stored, x0, x1, y0, y1);
    if (raster.spans_pending) {
        // The pending spans' parts in the box are stored; the parts outside stay pending.
        PendingSpans* const columns = raster.pending.data();
        for (int x = std::max(x0, raster.pending_left), last = std::min(x1, raster.pending_right); x <= last; ++x) {
            PendingSpans& c = columns[x];
            raster_settle_cut(x, c);
            raster_take_column_lines(x, c, y0, y1, true);
        }
    }
    columns_written(x0, x1);
}

void raster_cells_replaced(int x0, int x1, int y0, int y1)
{
    columns_written(x0, x1);
    if (!raster.spans_pending) return;
    x0 = std::max(x0, raster.pending_left);
    x1 = std::min(x1, raster.pending_right);
    PendingSpans* const columns = raster.pending.data();
    for (int x = x0; x <= x1; ++x) {
        PendingSpans& c = columns[x];
        // The column owes the cut instead of making it now: the plot is mostly drawn over the
        // row again before anything else comes, which makes the cut unneeded. A column that
        // owes one already makes that first; one with no room for the part below a span
        // makes the cut now, since making it may store that span, which must come before
        // the glyphs.
        raster_settle_cut(x, c);
        if (c.count == raster_column_spans) {
            raster_take_column_lines(x, c, y0, y1, false);
        } else if (c.count) {
            c.cut_top = int16_t(y0);
            c.cut_bottom = int16_t(y1);
            raster.band_top = y0;
            raster.band_bottom = y1;
        }
    }
}
