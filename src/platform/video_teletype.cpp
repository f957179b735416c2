// Video BIOS cursor and teletype output (functions 02h and 0Eh, page 0), in text and
// graphics modes alike; scrolling moves the whole screen, pixels included.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/pc_fonts.h"
#include "platform/video.h"

namespace {

const uint8_t* glyph(uint8_t c)
{
    switch (video.cell_height_px) {
    case 8: return font_8x8 + c * 8;
    case 14: return font_8x14 + c * 14;
    default: return font_8x16 + c * 16;
    }
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's first byte is the pixel highest up");

void mark_row(int row)
{
    if (row >= 0 && row < video.rows) video.dirty_rows[size_t(row)] = 1;
    ++video.change_count;
}

// A glyph of H pattern lines into the eight pixel columns from `at` on. Each pattern line
// holds one pixel of each column, its highest bit the leftmost.
//
// Plainly: eight lines at a time as the eight bytes of a word; shifted so that the column's
// bit is the lowest of each byte, times FFh, they are the column's eight pixels, top first.
template <int H>
void draw_glyph_plain(const uint8_t* lines, uint8_t fg, uint8_t* at)
{
    const uint64_t colour = fg * 0x0101010101010101ull;
    for (int part = 0; part < H; part += 8) {
        const size_t n = size_t(std::min(8, H - part));
        uint64_t pattern = 0;
        memcpy(&pattern, lines + part, n);
        uint8_t* column = at + part;
        for (int x = 0; x < 8; ++x, column += size_t(video.height_px)) {
            const uint64_t eight = ((pattern >> (7 - x)) & 0x0101010101010101ull) * 0xFF & colour;
            memcpy(column, &eight, n);
        }
    }
}

#if defined(__SSE2__)
// All lines at once, one column after the other: the lines whose bit for the column is set
// become the colour.
template <int H>
void draw_glyph_vector(const uint8_t* lines, uint8_t fg, uint8_t* at)
{
    alignas(16) uint8_t pattern[16] = {};
    memcpy(pattern, lines, H);
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
    const __m128i colour = _mm_set1_epi8(char(fg));
    for (int x = 0; x < 8; ++x, at += size_t(video.height_px)) {
        const __m128i bit = _mm_set1_epi8(char(0x80 >> x));
        const __m128i pixels = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(v, bit), bit), colour);
        if constexpr (H == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixels);
        } else {
            alignas(16) uint8_t column[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(column), pixels);
            memcpy(at, column, H);
        }
    }
}
#endif

template <int H>
void draw_glyph(const uint8_t* lines, uint8_t fg, uint8_t* at)
{
#if defined(__SSE2__)
    if (video_vector_paths) return draw_glyph_vector<H>(lines, fg, at);
#endif
    draw_glyph_plain<H>(lines, fg, at);
}

void draw_cell(int row, int column, uint8_t c, uint8_t color)
{
    size_t cell = size_t(row) * size_t(video.columns) + size_t(column);
    video.chars[cell] = c;
    if (!video.graphics) {
        mark_row(row);
        return;
    }
    video.written[cell] = 1;
    // The BIOS replaces the whole cell: foreground in the colour, the rest background 0.
    uint8_t* at = video.pixels.data() + video_pixel_index(column * 8, row * video.cell_height_px);
    const uint8_t fg = uint8_t(color & video.color_mask);
    switch (video.cell_height_px) {
    case 8: draw_glyph<8>(glyph(c), fg, at); break;
    case 14: draw_glyph<14>(glyph(c), fg, at); break;
    default: draw_glyph<16>(glyph(c), fg, at); break;
    }
    mark_row(row);
}

void scroll_up()
{
    size_t cols = size_t(video.columns);
    size_t cells = video.chars.size();
    memmove(video.chars.data(), video.chars.data() + cols, cells - cols);
    memset(video.chars.data() + cells - cols, ' ', cols);
    if (video.graphics) {
        memmove(video.written.data(), video.written.data() + cols, cells - cols);
        memset(video.written.data() + cells - cols, 0, cols);
        // Every pixel column moves up by one cell; the bottom cell row comes in blank.
        const size_t height = size_t(video.height_px), band = size_t(video.cell_height_px);
        for (int x = 0; x < video.width_px; ++x) {
            uint8_t* pixels = video.pixels.data() + video_pixel_index(x, 0);
            memmove(pixels, pixels + band, height - band);
            memset(pixels + height - band, 0, band);
        }
    } else {
        memmove(video.attrs.data(), video.attrs.data() + cols, cells - cols);
        memset(video.attrs.data() + cells - cols, 0x07, cols);
    }
    for (auto& d : video.dirty_rows) d = 1;
    ++video.change_count;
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
        if (!video.graphics && video.cursor_row < video.rows && video.cursor_column < video.columns) {
            // The characters up to the row's end or the next control code: each would store
            // its cell, mark the row and count one change.
            const size_t room = size_t(video.columns - video.cursor_column);
            size_t n = 0;
            while (n < room && p[n] && p[n] != 7 && p[n] != 8 && p[n] != 10 && p[n] != 13) ++n;
            if (n > 0) {
                memcpy(video.chars.data() + size_t(video.cursor_row) * size_t(video.columns) +
                           size_t(video.cursor_column),
                       p, n);
                video.dirty_rows[size_t(video.cursor_row)] = 1;
                video.change_count += n;
                video.cursor_column += int(n);
                if (video.cursor_column >= video.columns) {
                    video.cursor_column = 0;
                    next_row();
                }
                p += n;
                continue;
            }
        }
        bios_teletype(*p++, color);
    }
}
