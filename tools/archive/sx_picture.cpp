// The picture of a spectrum file, as `sxtool png` writes it and the archive pages show it. Every channel counts: each pixel column
// of the plot covers an equal share of the channels and draws the span from the lowest to
// the highest present sample in it (joined to the column before), so peaks narrower than
// a pixel still show. Columns holding a missing channel are shaded, which keeps a missing
// chunk visible even where it is narrower than a pixel. The ångström axis uses the
// calibration of orbiplot's own axis, and the labels the PC's 8x8 and 8x16 patterns.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/calibration.h"
#include "pc/video/pc_fonts.h"
#include "archive/sx_picture.h"

namespace {

constexpr int plot_width_px = 1200;
constexpr int plot_height_px = 256;  // one pixel per sample value
constexpr int left_px = 64;
constexpr int top_px = 40;
constexpr int image_width_px = left_px + plot_width_px + 24;
constexpr int image_height_px = top_px + plot_height_px + 64;
constexpr uint8_t angstrom_sign = 0x8F;  // Å in code page 437

enum Colour : uint8_t { paper = 0, ink = 1, trace = 2, gap = 3, grid = 4 };
const png_color palette[] = {{255, 255, 255}, {0, 0, 0}, {20, 60, 200}, {255, 200, 200}, {225, 225, 225}};

struct Canvas {
    std::vector<uint8_t> pixels;  // palette indices, row after row
};

void put(Canvas& c, int x, int y, uint8_t colour)
{
    if (x < 0 || y < 0 || x >= image_width_px || y >= image_height_px) return;
    c.pixels[size_t(y) * image_width_px + size_t(x)] = colour;
}

void vertical(Canvas& c, int x, int y0, int y1, uint8_t colour)
{
    if (y0 > y1) std::swap(y0, y1);
    for (int y = y0; y <= y1; ++y) put(c, x, y, colour);
}

void horizontal(Canvas& c, int x0, int x1, int y, uint8_t colour)
{
    for (int x = x0; x <= x1; ++x) put(c, x, y, colour);
}

// Text in code page 437 with a font of 8-pixel-wide glyphs `rows` high.
void text(Canvas& c, int x, int y, const std::string& s, const uint8_t* font, int rows)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t* glyph = font + size_t(uint8_t(s[i])) * size_t(rows);
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < 8; ++b)
                if (glyph[r] & (0x80 >> b)) put(c, x + int(i) * 8 + b, y + r, ink);
    }
}

int sample_y(int value)
{
    return top_px + plot_height_px - 1 - value;
}

void plot_samples(Canvas& c, const SxFile& file, uint32_t channels)
{
    bool previous_present = false;
    int previous_value = 0;
    for (int x = 0; x < plot_width_px; ++x) {
        uint32_t from = uint32_t(uint64_t(x) * channels / plot_width_px);
        uint32_t to = uint32_t(uint64_t(x + 1) * channels / plot_width_px);
        int low = 256, high = -1;
        bool any_missing = false;
        for (uint32_t channel = from; channel < to; ++channel) {
            if (!sx_chunk_present(file, channel / spectrum_chunk_bytes)) {
                any_missing = true;
                previous_present = false;
                continue;
            }
            int value = file.samples[channel];
            if (previous_present) {
                low = std::min(low, previous_value);
                high = std::max(high, previous_value);
            }
            low = std::min(low, value);
            high = std::max(high, value);
            previous_present = true;
            previous_value = value;
        }
        if (any_missing) vertical(c, left_px + x, top_px, top_px + plot_height_px - 1, gap);
        if (high >= 0) vertical(c, left_px + x, sample_y(low), sample_y(high), trace);
    }
}

// A tick step of 1, 2 or 5 times a power of ten giving about eight to ten ticks over `span`.
double tick_step(double span)
{
    double raw = span / 10;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    return 10 * magnitude;
}

void draw_axes(Canvas& c, uint32_t channels)
{
    int bottom = top_px + plot_height_px;
    for (int value = 0; value <= 256; value += 64) {
        int y = sample_y(value > 255 ? 255 : value);
        horizontal(c, left_px, left_px + plot_width_px - 1, y, grid);
        horizontal(c, left_px - 5, left_px - 1, y, ink);
        char label[8];
        snprintf(label, sizeof label, "%3d", value > 255 ? 255 : value);
        text(c, left_px - 8 - 24, y - 4, label, font_8x8, 8);
    }
    horizontal(c, left_px - 1, left_px + plot_width_px - 1, bottom, ink);
    vertical(c, left_px - 1, top_px, bottom, ink);
    double first = channel_angstroms(0);
    double last = channel_angstroms(channels);
    double step = tick_step(last - first);
    for (double a = std::ceil(first / step) * step; a <= last; a += step) {
        int x = left_px + int(std::lround((a - first) / (last - first) * plot_width_px));
        vertical(c, x, bottom + 1, bottom + 6, ink);
        char label[24];
        snprintf(label, sizeof label, step >= 1 ? "%.0f" : "%.1f", a);
        int width_px = int(strlen(label)) * 8;
        text(c, x - width_px / 2, bottom + 10, label, font_8x8, 8);
    }
    std::string name = "wavelength (";
    name += char(angstrom_sign);
    name += ")";
    text(c, left_px + plot_width_px / 2 - int(name.size()) * 4, bottom + 28, name, font_8x16, 16);
}

void append_png(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// The canvas as a palette PNG in `bytes`; false when libpng fails.
bool encode_png(const Canvas& c, std::string& bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, append_png, nullptr);
    png_set_IHDR(png, info, image_width_px, image_height_px, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, int(sizeof palette / sizeof palette[0]));
    png_write_info(png, info);
    for (int y = 0; y < image_height_px; ++y)
        png_write_row(png, c.pixels.data() + size_t(y) * image_width_px);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool sx_draw_png(const SxFile& file, std::string& bytes)
{
    Canvas canvas;
    canvas.pixels.assign(size_t(image_width_px) * image_height_px, paper);
    // A file without blocks still gets its axis, over one block's channels.
    uint32_t channels = file.block_count ? uint32_t(file.block_count) * spectrum_block_bytes : spectrum_block_bytes;
    draw_axes(canvas, channels);
    if (file.block_count) plot_samples(canvas, file, channels);
    std::string title = sx_printable_header(file);
    if (title.size() > size_t(plot_width_px / 8)) title.resize(size_t(plot_width_px / 8));
    text(canvas, left_px, 12, title, font_8x16, 16);
    return encode_png(canvas, bytes);
}
