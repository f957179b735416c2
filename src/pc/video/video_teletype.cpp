// Video BIOS cursor and teletype output (functions 02h and 0Eh, page 0), in text and
// graphics modes alike; scrolling moves the whole screen, pixels included.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/video/pc_fonts.h"
#include "pc/video/raster/raster.h"
#include "pc/video/video.h"

namespace {

const uint8_t* font_of_cells()
{
    switch (video.cell_height_px) {
    case 8: return font_8x8;
    case 14: return font_8x14;
    default: return font_8x16;
    }
}

// Every character's eight pixel columns as byte masks, top line first, FFh where the font
// has the pixel: made from the font of one cell height when a character is first drawn in
// it, so that drawing a character is a mask and a store per column.
// Sixteen pixel lines of one column, one byte each (the compiler's vector type, so that a
// column is masked and stored at once where the host has vector registers).
typedef uint8_t Lines __attribute__((vector_size(16)));

struct GlyphColumns {
    const uint8_t* font = nullptr;  // the font they were made from
    int height = 0;
    Lines masks[256][8];            // [character][column]
};

GlyphColumns glyph_columns;

// The same columns in one colour (the text is nearly always drawn in one), so that drawing
// a character column is a load and a store.
struct ColouredGlyphs {
    const uint8_t* font = nullptr;  // the font of the masks they were made from
    int colour = -1;                // the colour byte, -1 before they are first made
    Lines columns[256][8];          // [character][column]
};

ColouredGlyphs coloured_glyphs;

const GlyphColumns& glyph_columns_for_cells()
{
    const uint8_t* font = font_of_cells();
    if (glyph_columns.font == font) return glyph_columns;
    const int h = video.cell_height_px;
    for (int c = 0; c < 256; ++c)
        for (int x = 0; x < 8; ++x) {
            uint8_t lines[16] = {};
            for (int y = 0; y < h; ++y) lines[y] = font[c * h + y] & (0x80 >> x) ? 0xFF : 0;
            memcpy(&glyph_columns.masks[c][x], lines, sizeof lines);
        }
    glyph_columns.font = font;
    glyph_columns.height = h;
    return glyph_columns;
}

const ColouredGlyphs& coloured_glyphs_for_cells(uint8_t colour)
{
    const GlyphColumns& g = glyph_columns_for_cells();
    if (coloured_glyphs.font == g.font && coloured_glyphs.colour == colour) return coloured_glyphs;
    const Lines fill = Lines{} + colour;
    for (int c = 0; c < 256; ++c)
        for (int x = 0; x < 8; ++x) coloured_glyphs.columns[c][x] = g.masks[c][x] & fill;
    coloured_glyphs.font = g.font;
    coloured_glyphs.colour = colour;
    return coloured_glyphs;
}

// The number of ordinary characters from p on, at most `room`: those before the first NUL,
// BEL, BS, LF or CR. Sixteen bytes are looked at together where the host has SSE2, among
// the bytes strnlen found before the NUL, so no byte past the string is read.
size_t ordinary_run(const uint8_t* p, size_t room)
{
    const size_t limit = strnlen(reinterpret_cast<const char*>(p), room);
    size_t n = 0;
#if defined(__SSE2__)
    // Bit k set where byte k of the sixteen from `at` on is a control code.
    auto controls = [p](size_t at) {
        __m128i v;
        memcpy(&v, p + at, sizeof v);
        const __m128i bel_bs = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(7)), _mm_cmpeq_epi8(v, _mm_set1_epi8(8)));
        const __m128i lf_cr = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13)));
        return unsigned(_mm_movemask_epi8(_mm_or_si128(bel_bs, lf_cr)));
    };
    for (; n + 16 <= limit; n += 16)
        if (const unsigned hits = controls(n)) return n + size_t(__builtin_ctz(hits));
    if (n < limit && limit >= 16) {
        // The rest as the last sixteen bytes before the limit, those already looked at
        // shifted out.
        const size_t from = limit - 16;
        const unsigned hits = controls(from) >> (n - from);
        return hits ? n + size_t(__builtin_ctz(hits)) : limit;
    }
#endif
    while (n < limit && p[n] != 7 && p[n] != 8 && p[n] != 10 && p[n] != 13) ++n;
    return n;
}

void mark_row(int row)
{
    ++video.change_count;
    video_rows_changed(row, row);
}

// The pixels of n characters from row, column on along the row, in a graphics mode: the
// BIOS replaces each whole cell, foreground in the colour, the rest background 0; the
// raster leaves alone the cells that still show the same glyph. Called before the
// characters are stored in the cells, which it compares them with.
template <int H>
void draw_glyph_run(const ColouredGlyphs& g, int row, int column, const uint8_t* text, size_t n, uint8_t* at)
{
    const size_t height = size_t(video.height_px);
    const uint8_t* const old = video.chars.data() + size_t(row) * size_t(video.columns) + size_t(column);
    raster_glyph_run(row, column, old, text, n, uint8_t(g.colour), [&](size_t k) {
        const Lines* columns = g.columns[text[k]];
        uint8_t* const cell = at + 8 * height * k;
#pragma GCC unroll 8
        for (size_t x = 0; x < 8; ++x) memcpy(cell + x * height, &columns[x], H);
    });
}

void draw_glyphs(int row, int column, const uint8_t* text, size_t n, uint8_t color)
{
    const int h = video.cell_height_px;
    uint8_t* at = video.frame.data() + video_pixel_index(column * 8, row * h);
    const ColouredGlyphs& g = coloured_glyphs_for_cells(uint8_t(color & video.color_mask));
    switch (video.cell_height_px) {
    case 8: draw_glyph_run<8>(g, row, column, text, n, at); break;
    case 14: draw_glyph_run<14>(g, row, column, text, n, at); break;
    default: draw_glyph_run<16>(g, row, column, text, n, at); break;
    }
}

void draw_cell(int row, int column, uint8_t c, uint8_t color)
{
    size_t cell = size_t(row) * size_t(video.columns) + size_t(column);
    if (video.graphics) {
        video.written[cell] = 1;
        draw_glyphs(row, column, &c, 1, color);
    }
    video.chars[cell] = c;
    mark_row(row);
}

// An overlapping move toward the start of a buffer, through a copy: two plain copies cost
// about what one overlapping move does, and under the address sanitizer (the tests,
// fuzzing) an overlapping move is a loop over single bytes, several times slower.
void move_down(void* to, const void* from, size_t bytes)
{
    static std::vector<uint8_t> moving;
    if (moving.size() < bytes) moving.resize(bytes);
    memcpy(moving.data(), from, bytes);
    memcpy(to, moving.data(), bytes);
}

// Zeroes the last `band` bytes of every `height` bytes up to `total`: the bottom cell of
// each pixel column. A cell is 8 to 16 lines high, two 8-byte stores (the second ending at
// the band's end) rather than a call per column.
void blank_column_bottoms(uint8_t* pixels, size_t height, size_t band, size_t total)
{
    if (band < 8 || band > 16) {
        for (size_t bottom = height - band; bottom < total; bottom += height) memset(pixels + bottom, 0, band);
        return;
    }
    const uint64_t zero = 0;
    for (size_t bottom = height - band; bottom < total; bottom += height) {
        memcpy(pixels + bottom, &zero, 8);
        memcpy(pixels + bottom + band - 8, &zero, 8);
    }
}

void scroll_up()
{
    size_t cols = size_t(video.columns);
    size_t cells = video.chars.size();
    move_down(video.chars.data(), video.chars.data() + cols, cells - cols);
    memset(video.chars.data() + cells - cols, ' ', cols);
    if (video.graphics) {
        move_down(video.written.data(), video.written.data() + cols, cells - cols);
        memset(video.written.data() + cells - cols, 0, cols);
        // Every pixel column moves up by one cell; the bottom cell row comes in blank. The
        // columns lie one after another, so moving the origin on by a cell's height does
        // it: what that brings into a column's last cell comes from the next column (or
        // the zeros behind the last) and is blanked, and the cell's height of bytes left
        // behind is zeroed. Where the slack is used up, the screen goes back to the start
        // of the buffer first (one move every few hundred scrolls).
        const size_t height = size_t(video.height_px), band = size_t(video.cell_height_px);
        const std::span<uint8_t> pixels = video_pixels_for_writing();
        const size_t total = height * size_t(video.width_px);
        if (video.frame_origin + band + total > pixels.size()) {
            move_down(pixels.data(), pixels.data() + video.frame_origin, total);
            memset(pixels.data() + total, 0, pixels.size() - total);
            video.frame_origin = 0;
        }
        memset(pixels.data() + video.frame_origin, 0, band);
        video.frame_origin += band;
        blank_column_bottoms(pixels.data() + video.frame_origin, height, band, total);
        raster_screen_moved(pixels.data() + video.frame_origin);
    } else {
        move_down(video.attrs.data(), video.attrs.data() + cols, cells - cols);
        memset(video.attrs.data() + cells - cols, 0x07, cols);
    }
    // The places move up with the text written from them.
    const size_t place_row = size_t(video_placement_columns);
    const size_t shown = std::min(size_t(video.rows), size_t(video_placement_rows)) * place_row;
    move_down(video.placements.data(), video.placements.data() + place_row, (shown - place_row) * sizeof(uint32_t));
    std::fill(video.placements.begin() + long(shown - place_row), video.placements.begin() + long(shown), 0u);
    ++video.change_count;
    video_rows_changed(0, video.rows - 1);
}

void next_row()
{
    if (video.cursor_row + 1 < video.rows) {
        ++video.cursor_row;
    } else {
        scroll_up();
        video.cursor_row = video.rows - 1;
    }
}

}  // namespace

void bios_set_cursor(int row, int column)
{
    video.cursor_row = row & 0xFF;
    video.cursor_column = column & 0xFF;
    if (video.cursor_row < video_placement_rows && video.cursor_column < video_placement_columns)
        video.placements[video_placement_index(video.cursor_row, video.cursor_column)] = ++video.placement_count;
    ++video.change_count;
}

void bios_teletype(uint8_t c, uint8_t color)
{
    switch (c) {
    case 7:
        ++video.bell_count;
        return;
    case 8:
        if (video.cursor_column > 0) --video.cursor_column;
        ++video.change_count;
        return;
    case 13:
        video.cursor_column = 0;
        ++video.change_count;
        return;
    case 10:
        next_row();
        ++video.change_count;
        return;
    default:
        break;
    }
    // A cursor placed outside the grid writes nothing visible; the advance still follows.
    if (video.cursor_row < video.rows && video.cursor_column < video.columns)
        draw_cell(video.cursor_row, video.cursor_column, c, color);
    if (++video.cursor_column >= video.columns) {
        video.cursor_column = 0;
        next_row();
    }
}

void bios_teletype_text(const char* text, uint8_t color)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        const bool control = *p == 7 || *p == 8 || *p == 10 || *p == 13;
        if (!control && video.cursor_row < video.rows && video.cursor_column < video.columns) {
            // The characters up to the row's end or the next control code: each would store
            // its cell (and in a graphics mode draw it), mark the row and count one change.
            const size_t n = ordinary_run(p, size_t(video.columns - video.cursor_column));
            if (n > 0) {
                const size_t cell = size_t(video.cursor_row) * size_t(video.columns) + size_t(video.cursor_column);
                if (video.graphics) {
                    memset(video.written.data() + cell, 1, n);
                    draw_glyphs(video.cursor_row, video.cursor_column, p, n, color);
                }
                memcpy(video.chars.data() + cell, p, n);
                video.change_count += n;
                video_rows_changed(video.cursor_row, video.cursor_row);
                video.cursor_column += int(n);
                if (video.cursor_column >= video.columns) {
                    video.cursor_column = 0;
                    next_row();
                }
                p += n;
                continue;
            }
        }
        // CR and LF, which end most texts, without the call.
        if (*p == 13) {
            video.cursor_column = 0;
            ++video.change_count;
        } else if (*p == 10) {
            next_row();
            ++video.change_count;
        } else {
            bios_teletype(*p, color);
        }
        ++p;
    }
}
