// Cells of the live mirror from the video model and the Hercules card.
#include "host/views/terminal/terminal_cells.h"

#include <algorithm>
#include <array>
#include <map>

#include "host/views/terminal/cp437_unicode.h"
#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

namespace {

// The graphics page as cells: 90 x 25 cells of 8 x 14 pixels (the last row has 12 lines).
constexpr int hercules_columns = hercules_width_px / 8;
constexpr int hercules_graphics_rows = 25;
constexpr int hercules_cell_height_px = 14;
constexpr char32_t braille_blank = 0x2800;

constexpr uint32_t ega_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Bit of the braille pattern for the dot in sub-column x (0, 1), sub-row y (0 to 3).
constexpr uint8_t braille_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

bool hercules_pixel(int x, int y)
{
    return y < hercules_height_px && hercules_shown_pixel(x, y);
}

// Text on the graphics page is drawn from 8x8 patterns stretched to 14 lines: each pair
// of pattern rows gives three lines (the first, both together, the second), and two blank
// lines end the cell. A cell that holds exactly such a glyph is shown as its character,
// so the header text and the prompts stay readable on the Hercules page.
using GlyphLines = std::array<uint8_t, 12>;

GlyphLines stretched(const uint8_t p[8])
{
    GlyphLines lines;
    for (int k = 0; k < 4; ++k) {
        lines[size_t(3 * k)] = p[2 * k];
        lines[size_t(3 * k + 1)] = uint8_t(p[2 * k] | p[2 * k + 1]);
        lines[size_t(3 * k + 2)] = p[2 * k + 1];
    }
    return lines;
}

// Codes 0 to 127 from the ROM patterns at F000:FA6Eh; the ROM has none above, and the
// host's 8x8 font stands in for them. Printable ASCII wins where two codes look alike.
const std::map<GlyphLines, uint8_t>& glyph_table()
{
    static std::map<GlyphLines, uint8_t> table;
    if (!table.empty()) return table;
    auto add = [](int code) {
        uint8_t p[8];
        for (int k = 0; k < 8; ++k)
            p[k] = code < 128 ? hercules_rom_glyph(uint8_t(code))[k] : font_8x8[code * 8 + k];
        GlyphLines lines = stretched(p);
        bool blank = true;
        for (uint8_t b : lines) blank = blank && b == 0;
        if (!blank) table.emplace(lines, uint8_t(code));
    };
    for (int code = 33; code < 127; ++code) add(code);
    for (int code = 128; code < 256; ++code) add(code);
    for (int code = 1; code < 32; ++code) add(code);
    add(127);
    return table;
}

// The code whose glyph fills the graphics page cell at row, column; 0 when none does.
uint8_t hercules_glyph_at(int row, int column)
{
    uint8_t line_bytes[14];
    for (int i = 0; i < 14; ++i) {
        int y = row * 14 + i;
        line_bytes[i] = y < hercules_height_px ? hercules_shown_line(y)[column] : 0;
    }
    if (line_bytes[12] || line_bytes[13]) return 0;
    GlyphLines lines;
    bool blank = true;
    for (size_t i = 0; i < 12; ++i) {
        lines[i] = line_bytes[i];
        blank = blank && lines[i] == 0;
    }
    if (blank) return 0;
    auto found = glyph_table().find(lines);
    return found == glyph_table().end() ? 0 : found->second;
}

// The braille pattern of a cell of pixels whose value at (x, y) `value_at` gives, and the
// commonest non-zero value, which gives the dots their colour.
template <typename ValueAt>
MirrorCell braille_cell(int cell_height_px, ValueAt value_at)
{
    unsigned counts[16] = {};
    uint8_t pattern = 0;
    for (int sy = 0; sy < 4; ++sy) {
        int y0 = sy * cell_height_px / 4, y1 = (sy + 1) * cell_height_px / 4;
        for (int sx = 0; sx < 2; ++sx) {
            for (int y = y0; y < y1; ++y) {
                for (int x = sx * 4; x < sx * 4 + 4; ++x) {
                    uint8_t v = value_at(x, y);
                    if (!v) continue;
                    pattern |= braille_bit[sy][sx];
                    ++counts[v & 15];
                }
            }
        }
    }
    uint8_t colour = 15;
    unsigned best = 0;
    for (uint8_t v = 1; v < 16; ++v)
        if (counts[v] > best) best = counts[v], colour = v;
    if (!pattern) return MirrorCell{U' ', 7, 0, 0};
    return MirrorCell{char32_t(braille_blank + pattern), colour, 0, 0};
}

// A monochrome attribute as the MDA and the Hercules card show it.
MirrorCell mono_cell(uint8_t c, uint8_t attr)
{
    uint8_t colours = attr & 0x77;
    if (colours == 0) return MirrorCell{U' ', 7, 0, 0};  // 00h, 08h, 80h, 88h: not shown
    MirrorCell cell{cp437_to_unicode(c), uint8_t((attr & 0x08) ? 15 : 7), 0, 0};
    if (colours == 0x70) cell.style = cell_reverse;
    else if ((attr & 0x07) == 0x01) cell.style = cell_underline;
    return cell;
}

MirrorCell adapter_cell(int row, int column)
{
    size_t cell = size_t(row) * size_t(video.columns) + size_t(column);
    if (!video.graphics) {
        uint8_t attr = video.attrs[cell];
        if (video.mode == 7) return mono_cell(video.chars[cell], attr);
        return MirrorCell{cp437_to_unicode(video.chars[cell]), uint8_t(attr & 15), uint8_t((attr >> 4) & 7), 0};
    }
    int h = video.cell_height_px;
    const int x0 = column * 8, y0 = row * h;
    const uint8_t* const frame = video_finished_pixels().data();
    auto value_at = [&](int x, int y) { return uint8_t(frame[video_pixel_index(x0 + x, y0 + y)] & video.color_mask); };
    MirrorCell pixels = braille_cell(h, value_at);
    uint8_t colour = rgb_to_ega(video_pixel_rgb(pixels.fg));
    if (video.written[cell]) return MirrorCell{cp437_to_unicode(video.chars[cell]), pixels.glyph == U' ' ? uint8_t(15) : colour, 0, 0};
    pixels.fg = colour;
    return pixels;
}

MirrorCell hercules_cell(int row, int column)
{
    switch (hercules_view()) {
    case HerculesView::off: return MirrorCell{U' ', 7, 0, 0};
    case HerculesView::text: {
        const HerculesTextCell cell = hercules_text_cell(row, column);
        const uint8_t c = cell.code;
        // The BIOS teletype writes the video model's text cells, not the card's memory; a
        // blank cell of the page shows what the BIOS wrote there, so the text written after
        // the card went back to text mode (the critical-error dialogue) is seen.
        bool blank = c == 0 || c == ' ' || c == 0xFF;
        if (blank && !video.graphics && row < video.rows && column < video.columns) return adapter_cell(row, column);
        return mono_cell(c, cell.attr);
    }
    case HerculesView::graphics: break;
    }
    if (uint8_t code = hercules_glyph_at(row, column)) return MirrorCell{cp437_to_unicode(code), 15, 0, 0};
    int x0 = column * 8, y0 = row * hercules_cell_height_px;
    return braille_cell(hercules_cell_height_px, [&](int x, int y) { return uint8_t(hercules_pixel(x0 + x, y0 + y)); });
}

}  // namespace

uint8_t rgb_to_ega(uint32_t rgb)
{
    uint8_t best = 15;
    long best_distance = -1;
    for (uint8_t i = 0; i < 16; ++i) {
        long dr = long((rgb >> 16) & 0xFF) - long((ega_rgb[i] >> 16) & 0xFF);
        long dg = long((rgb >> 8) & 0xFF) - long((ega_rgb[i] >> 8) & 0xFF);
        long db = long(rgb & 0xFF) - long(ega_rgb[i] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) best_distance = d, best = i;
    }
    return best;
}

MirrorShape mirror_shape()
{
    if (screen_owner == ScreenOwner::hercules) {
        HerculesView view = hercules_view();
        if (view == HerculesView::graphics) return MirrorShape{hercules_columns, hercules_graphics_rows, true, true, false, 0, 0};
        // The card's text page keeps the BIOS cursor (set_cursor moves it): the tool never
        // programs the 6845's cursor registers.
        bool shown = view == HerculesView::text && video.cursor_row < hercules_text_rows &&
                     video.cursor_column < hercules_text_columns;
        return MirrorShape{hercules_text_columns, hercules_text_rows, true, false, shown, video.cursor_row,
                           video.cursor_column};
    }
    bool shown = !video.graphics && video.cursor_row < video.rows && video.cursor_column < video.columns;
    return MirrorShape{video.columns, video.rows, false, video.graphics, shown, video.cursor_row, video.cursor_column};
}

MirrorCell mirror_cell(int row, int column)
{
    if (screen_owner == ScreenOwner::hercules) return hercules_cell(row, column);
    return adapter_cell(row, column);
}

std::string mirror_row_text(int row, bool ascii)
{
    MirrorShape shape = mirror_shape();
    std::string text;
    if (row < 0 || row >= shape.rows) return text;
    for (int column = 0; column < shape.columns; ++column) {
        char32_t u = mirror_cell(row, column).glyph;
        if (ascii) {
            text += ascii_stand_in(u);
        } else {
            char bytes[4];
            text.append(bytes, utf8_encode(u, bytes));
        }
    }
    return text;
}

FitScreen mirror_fit_screen()
{
    MirrorShape shape = mirror_shape();
    if (!shape.graphics) return FitScreen{shape.columns, shape.rows, 0, 0, 0};
    if (shape.from_hercules) return FitScreen{hercules_columns, hercules_graphics_rows, hercules_cell_height_px, hercules_width_px, hercules_height_px};
    return FitScreen{video.columns, video.rows, video.cell_height_px, video.width_px, video.height_px};
}

namespace {

// Whether the cell holds something written as text, a blank included: a cell teletype
// wrote on a graphics screen, a glyph (a space too) on the Hercules page.
bool text_written(int row, int column)
{
    if (screen_owner == ScreenOwner::hercules) return hercules_glyph_at(row, column) != 0;
    return video.written[size_t(row) * size_t(video.columns) + size_t(column)] != 0;
}

}  // namespace

bool mirror_text_cell(int row, int column)
{
    MirrorShape shape = mirror_shape();
    if (shape.graphics && shape.from_hercules) {
        uint8_t code = hercules_glyph_at(row, column);
        return code != 0 && cp437_to_unicode(code) != U' ';
    }
    if (shape.graphics) {
        size_t cell = size_t(row) * size_t(video.columns) + size_t(column);
        return video.written[cell] && cp437_to_unicode(video.chars[cell]) != U' ';
    }
    MirrorCell c = mirror_cell(row, column);
    return c.glyph != U' ' || c.bg != 0 || c.style != 0;
}

void mirror_text_runs(int row, std::vector<TextRun>& runs, std::vector<uint8_t>& text_cells)
{
    // Two empty cells still join (the statistics line separates its figures by two
    // blanks, which the Hercules page does not tell from cells never written).
    constexpr int joined_gap = 2;
    const int columns = mirror_shape().columns;
    runs.clear();
    text_cells.assign(size_t(columns), 0);
    auto placed_at = [&](int column) {
        return row < video_placement_rows && column < video_placement_columns && !video.placements.empty()
                   ? video.placements[video_placement_index(row, column)]
                   : 0u;
    };
    int start = -1, last_text = -1, empty_cells = 0;
    uint32_t run_place = 0, newest = 0;  // the run's place; the newest place since its last text
    for (int column = 0; column < columns; ++column) {
        newest = std::max(newest, placed_at(column));
        bool written = text_written(row, column);
        text_cells[size_t(column)] = written;
        if (!mirror_text_cell(row, column)) {
            if (!written) ++empty_cells;
            continue;
        }
        if (start >= 0 && (empty_cells > joined_gap || newest > run_place)) {
            runs.push_back(TextRun{start, last_text + 1 - start});
            start = -1;
        }
        if (start < 0) {
            start = column;
            run_place = newest;
        }
        last_text = column;
        newest = 0;
        empty_cells = 0;
    }
    if (start >= 0) runs.push_back(TextRun{start, last_text + 1 - start});
    // On the Hercules page text is known by its pixels alone, and now and then a few plot
    // lines form a glyph: a character alone on its row is taken for pixels, not text.
    if (screen_owner == ScreenOwner::hercules && runs.size() == 1 && runs[0].length == 1) {
        text_cells[size_t(runs[0].column)] = 0;
        runs.clear();
    }
}

MirrorCell mirror_dots(const int x_edges[3], const int y_edges[5], const std::vector<uint8_t>* text_mask)
{
    const bool hercules = screen_owner == ScreenOwner::hercules;
    const int width = hercules ? hercules_width_px : video.width_px;
    const int height = hercules ? hercules_height_px : video.height_px;
    const int columns = hercules ? hercules_columns : video.columns;
    const int h = hercules ? hercules_cell_height_px : video.cell_height_px;
    const uint8_t* font = h == 8 ? font_8x8 : h == 14 ? font_8x14 : font_8x16;
    const uint8_t* mask = text_mask && !text_mask->empty() ? text_mask->data() : nullptr;
    unsigned counts[16] = {};
    uint8_t pattern = 0;
    for (int sx = 0; sx < 2; ++sx) {
        const int x1 = std::min(width, std::max(x_edges[sx] + 1, x_edges[sx + 1]));
        for (int x = x_edges[sx]; x < x1; ++x) {
            const uint8_t* column = hercules ? nullptr : video_finished_pixels().data() + video_pixel_index(x, 0);
            const uint8_t bit = uint8_t(0x80 >> (x % 8));
            for (int sy = 0; sy < 4; ++sy) {
                const int y1 = std::min(height, std::max(y_edges[sy] + 1, y_edges[sy + 1]));
                for (int y = y_edges[sy]; y < y1; ++y) {
                    uint8_t v = hercules ? uint8_t(hercules_pixel(x, y)) : uint8_t(column[y] & video.color_mask);
                    if (!v) continue;
                    if (mask) {
                        // A character's own pixels are its text, shown as text.
                        size_t cell = size_t(y / h) * size_t(columns) + size_t(x / 8);
                        if (mask[cell] && (hercules || (font[video.chars[cell] * h + y % h] & bit))) continue;
                    }
                    pattern |= braille_bit[sy][sx];
                    ++counts[v & 15];
                    if (hercules) break;
                }
            }
        }
    }
    if (!pattern) return MirrorCell{U' ', 7, 0, 0};
    uint8_t colour = 15;
    unsigned best = 0;
    for (uint8_t v = 1; v < 16; ++v)
        if (counts[v] > best) best = counts[v], colour = v;
    if (!hercules) colour = rgb_to_ega(video_pixel_rgb(colour));
    return MirrorCell{char32_t(braille_blank + pattern), colour, 0, 0};
}
