// Video BIOS cursor and teletype output (functions 02h and 0Eh, page 0), in text and
// graphics modes alike; scrolling moves the whole screen, pixels included.
#include <cstring>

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

void mark_row(int row)
{
    if (row >= 0 && row < video.rows) video.dirty_rows[size_t(row)] = 1;
    ++video.change_count;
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
    uint8_t fg = uint8_t(color & video.color_mask);
    const uint8_t* g = glyph(c);
    int h = video.cell_height_px;
    for (int y = 0; y < h; ++y) {
        uint8_t* line = video.pixels.data() + size_t(row * h + y) * size_t(video.width_px) + size_t(column) * 8;
        for (int x = 0; x < 8; ++x) line[x] = (g[y] & (0x80 >> x)) ? fg : 0;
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
        size_t band = size_t(video.cell_height_px) * size_t(video.width_px);
        size_t total = video.pixels.size();
        memmove(video.pixels.data(), video.pixels.data() + band, total - band);
        memset(video.pixels.data() + total - band, 0, band);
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
