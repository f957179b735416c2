// The raster unit: what makes drawing on the adapter's framebuffer fast, kept apart from
// the adapter model (pc/video/video.h), which holds what the hardware holds and calls in
// here where it draws. It knows the framebuffer only as the model hands it over: column
// after column, each from top to bottom.
//
// - The plot's polylines drawn column by column (plain loops, SSE2 or AVX2, chosen at run
//   time), their column spans kept pending instead of stored (setting pixels to one colour
//   commutes, so spans may be stored later and merged), with the cut a text row owes them.
// - A polyline drawn again the same, with nothing else drawn on its columns since, changes
//   no pixel: write clocks per pixel column tell.
// - A cell the teletype drew that still holds the same glyph in the same colour is left as
//   it is (bits per cell).
//
// Its rule for the model: before anything reads pixels, raster_finish(); before anything
// but the plot draws on pixels, raster_before_drawing() for its box (or
// raster_screen_written() for the whole screen); the teletype's cells go through
// raster_glyph_run(). Nothing here is seen outside pc/video.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Spans of one pixel column that polylines have set to the drawing colour but that are not
// yet stored in the framebuffer: at most three, none overlapping or touching another. Lines
// cut_top to cut_bottom (-1: none) are still to be taken out of them, where the teletype
// replaced a cell (see raster_cells_replaced).
inline constexpr int raster_column_spans = 3;
struct PendingSpans {
    int16_t top[raster_column_spans];
    int16_t bottom[raster_column_spans];
    int16_t count;
    int16_t cut_top = -1;
    int16_t cut_bottom = -1;
};

// The screen the raster draws on, as the adapter's mode set it.
struct RasterScreen {
    uint8_t* pixels;      // the screen's first pixel; pixel (x, y) at x * height_px + y
    const uint8_t* end;   // the end of the framebuffer, which no store may reach past
    int width_px;         // 0 in text modes: nothing is drawn
    int height_px;
    int cell_height_px;   // of a character cell: the teletype's cells, the text rows
};

struct Raster {
    RasterScreen screen;
    int columns;                  // character cells across (width_px / 8)
    uint32_t row_reciprocal;      // 65536 / cell height, rounded up: the text row of a line
    // The plot's column spans in `pending_colour`, kept per pixel column until something
    // looks at or draws on the pixels. Columns pending_left to pending_right may hold some
    // while spans_pending is set.
    std::vector<PendingSpans> pending;
    bool spans_pending;
    uint8_t pending_colour;
    int pending_left;
    int pending_right;
    // The lines of the cut last owed (-1: none since the mode was set): mostly the header's
    // row, owed across the plot, which the column path tests every point against at once.
    int band_top;
    int band_bottom;
    // Bit r of intact_cells[c] is set while the pixels of the cell in text row r, column c
    // are still the glyph of its character in glyph_colour[cell], as the teletype drew it;
    // anything else that draws pixels clears the bits of the cells it may have touched.
    std::vector<uint32_t> intact_cells;
    // The same where the framebuffer's pixels of the cell are its glyph, spans pending over
    // them or not: drawing the character again there only drops those spans.
    std::vector<uint32_t> glyphs_stored;
    std::vector<uint8_t> glyph_colour;
    // For a polyline drawn again the same (raster_polyline.cpp): per pixel column, the clock
    // when something other than the plot's column path in `plot_colour` last drew there;
    // the clock when the whole screen was last drawn on or cleared.
    std::vector<uint64_t> column_written;
    uint64_t all_written;
    uint64_t screen_set;          // the clock at the last mode set: nothing kept before fits
    uint8_t plot_colour;
    // Counts the writes that polylines drawn again must know of; never goes back, not even
    // at a reset, so that what was kept of the polylines before is older than the screen.
    uint64_t clock;
};

extern Raster raster;

// The instructions the column path may use: plain loops, the vector instructions every
// processor of the host's kind has (SSE2 on x86-64), or wider ones (AVX2) where the
// processor has them, the default. Each falls back to the one before where the host lacks
// it; all draw the same, and tests compare them.
enum class RasterPaths { plain, vector, wide };
extern RasterPaths raster_paths;
// Whether the teletype leaves an intact cell's pixels alone when it draws the same
// character there again (the default); tests compare with drawing every time.
extern bool raster_glyph_reuse;
// Whether the plot's column spans are kept pending until the pixels are looked at or drawn
// on otherwise (the default), or stored at once; tests compare the two.
extern bool raster_defer_spans;

// Power-on: nothing pending, no screen; the buffers and the clock are kept.
void reset_raster();
// A mode set: the screen is new and cleared (width 0 in text modes).
void raster_new_screen(const RasterScreen& screen);
// A scroll moved the screen's first pixel in the framebuffer (after raster_screen_written).
void raster_screen_moved(uint8_t* pixels);

// Stores every pending span, for whatever reads pixels. It changes no pixel that anything
// could tell from what was drawn, and keeps what the raster knows of them.
void raster_store_spans();
inline void raster_finish()
{
    if (raster.spans_pending) raster_store_spans();
}
// Something other than the raster writes any pixel of the screen (a scroll, a test).
void raster_screen_written();
// Something other than the raster draws within pixel columns x0 to x1 and lines y0 to y1
// (inclusive; the box may reach off the screen): the pending spans there are stored and
// the cells there no longer hold their glyphs.
void raster_before_drawing(int x0, int x1, int y0, int y1);

// The plot's kind of polyline in `colour` (every point on the screen, each 0 or 1 pixel
// right of the one before, at most 128 of them), drawn column by column. 1 drawn, with
// its highest and lowest point in top and bottom; 0 when the points are not of that kind
// and nothing was drawn.
int raster_polyline(const int16_t* xs, const int16_t* ys, int count, uint8_t colour, int& top, int& bottom);

// n pixels from p on down one column: one stretch of the framebuffer, stored in pieces of
// 16, 8, 4, 2 or 1 bytes, the last piece of a size ending at the bottom (it may go over
// bytes already stored, which takes less than one more branch). `eight` is the colour in
// each of its bytes.
inline void raster_fill_run(uint8_t* p, size_t n, uint64_t eight)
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

// --- The teletype's cells ---
// The teletype replaces the cells of pixel columns x0 to x1 and lines y0 to y1 whole: the
// spans pending there are dropped (or owed as a cut), and the columns count as drawn on.
void raster_cells_replaced(int x0, int x1, int y0, int y1);

// The teletype writes n characters `text` in `colour` from text column `column` of `row`
// on, where `old` are the characters the cells hold now: draw(k) is called for each cell k
// whose pixels must be drawn. A cell that still holds the glyph of the same character in
// the same colour is left as it is; the others are replaced, the spans pending in them
// dropped first (where a column has no room for the part below, its span is stored, which
// the glyphs then cover). A cell left as it is holds none: a span pending in it would
// have taken its intact bit.
template <typename Draw>
void raster_glyph_run(int row, int column, const uint8_t* old, const uint8_t* text, size_t n, uint8_t colour,
                      Draw draw)
{
    const int h = raster.screen.cell_height_px;
    const uint32_t row_bit = row < 32 ? 1u << row : 0;  // a row past 31 is never intact
    const size_t first_cell = size_t(row) * size_t(raster.columns) + size_t(column);
    uint32_t* const intact = raster.intact_cells.data() + column;
    uint32_t* const stored = raster.glyphs_stored.data() + column;
    uint8_t* const colours = raster.glyph_colour.data() + first_cell;
    const uint32_t reuse_bit = raster_glyph_reuse ? row_bit : 0;
    const int left = column * 8, y = row * h;
    auto kept = [&](size_t k) { return (intact[k] & reuse_bit) && old[k] == text[k] && colours[k] == colour; };
    for (size_t k = 0; k < n;) {
        if (kept(k)) {
            ++k;
            continue;
        }
        // The stretch of cells from k on that are replaced whole.
        size_t end = k + 1;
        while (end < n && !kept(end)) ++end;
        raster_cells_replaced(left + 8 * int(k), left + 8 * int(end) - 1, y, y + h - 1);
        // Asked after the spans are dropped, which may have stored one over a cell.
        for (; k < end; ++k) {
            if (!((stored[k] & reuse_bit) && old[k] == text[k] && colours[k] == colour)) draw(k);
            intact[k] |= row_bit;
            stored[k] |= row_bit;
            colours[k] = colour;
        }
    }
}
