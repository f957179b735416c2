// The PNG of the screen: the picture composed from the device models, then encoded by
// libpng (opened on the first picture, png_library.h) into memory.
#include "host/views/screen_png.h"

#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "host/views/png_library.h"
#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

namespace {

struct Picture {
    int width_px;
    int height_px;
    std::vector<uint32_t> rgb;  // 0xRRGGBB of each pixel, row by row

    void resize(int w, int h)
    {
        width_px = w;
        height_px = h;
        rgb.assign(size_t(w) * size_t(h), 0);
    }
    uint32_t& at(int x, int y) { return rgb[size_t(y) * size_t(width_px) + size_t(x)]; }
};

constexpr uint32_t mono_normal = 0xAAAAAA;
constexpr uint32_t mono_bright = 0xFFFFFF;

// Foreground and background of a monochrome attribute, as an MDA-type monitor shows them:
// 00h, 08h, 80h and 88h are blank, 70h is reverse video, bit 3 is high intensity.
void mono_colors(uint8_t attr, uint32_t& fg, uint32_t& bg)
{
    bg = 0x000000;
    if ((attr & 0x77) == 0x00) {
        fg = 0x000000;
    } else if ((attr & 0x77) == 0x70) {
        fg = 0x000000;
        bg = mono_normal;
    } else {
        fg = (attr & 0x08) ? mono_bright : mono_normal;
    }
}

// Bit 7 of a colour attribute is blink (the BIOS default); the snapshot shows the
// character in its visible phase.
void color_colors(uint8_t attr, uint32_t& fg, uint32_t& bg)
{
    fg = video_text_rgb(uint8_t(attr & 0x0F));
    bg = video_text_rgb(uint8_t((attr >> 4) & 0x07));
}

void draw_text_cell(Picture& pic, int row, int column, uint8_t c, uint8_t attr, const uint8_t* font,
                    int cell_height_px, bool mono)
{
    uint32_t fg, bg;
    if (mono) mono_colors(attr, fg, bg);
    else color_colors(attr, fg, bg);
    const uint8_t* g = font + size_t(c) * size_t(cell_height_px);
    // The monochrome underline attribute lights the cell's last-but-one line.
    bool underline = mono && (attr & 0x77) == 0x01;
    for (int y = 0; y < cell_height_px; ++y) {
        uint8_t bits = (underline && y == cell_height_px - 2) ? 0xFF : g[y];
        for (int x = 0; x < 8; ++x) pic.at(column * 8 + x, row * cell_height_px + y) = (bits & (0x80 >> x)) ? fg : bg;
    }
}

void compose_adapter(Picture& pic)
{
    if (video.graphics) {
        pic.resize(video.width_px, video.height_px);
        const uint8_t* const frame = video_finished_pixels().data();
        for (int y = 0; y < video.height_px; ++y)
            for (int x = 0; x < video.width_px; ++x) pic.at(x, y) = video_pixel_rgb(frame[video_pixel_index(x, y)]);
        return;
    }
    const bool mono = video.mode == 7;
    const uint8_t* font = mono ? font_8x14 : font_8x16;
    const int cell_height_px = mono ? 14 : 16;
    pic.resize(video.columns * 8, video.rows * cell_height_px);
    for (int row = 0; row < video.rows; ++row)
        for (int column = 0; column < video.columns; ++column) {
            size_t cell = size_t(row) * size_t(video.columns) + size_t(column);
            draw_text_cell(pic, row, column, video.chars[cell], video.attrs[cell], font, cell_height_px, mono);
        }
}

void compose_hercules(Picture& pic)
{
    switch (hercules_view()) {
    case HerculesView::graphics: {
        pic.resize(hercules_width_px, hercules_height_px);
        for (int y = 0; y < hercules_height_px; ++y)
            for (int x = 0; x < hercules_width_px; ++x) pic.at(x, y) = hercules_shown_pixel(x, y) ? mono_bright : 0x000000;
        return;
    }
    case HerculesView::text: {
        pic.resize(hercules_text_columns * 8, hercules_text_rows * 14);
        for (int row = 0; row < hercules_text_rows; ++row)
            for (int column = 0; column < hercules_text_columns; ++column) {
                const HerculesTextCell cell = hercules_text_cell(row, column);
                draw_text_cell(pic, row, column, cell.code, cell.attr, font_8x14, 14, true);
            }
        return;
    }
    case HerculesView::off:
        pic.resize(640, 350);  // video disabled: a dark screen
        return;
    }
}

// The picture's colours as a PNG palette, and each pixel's index into it; false when it
// has more than 256. The screen of every adapter has 256 colours at most, and a palette
// image is a third of the bytes to filter and compress.
bool index_colors(const Picture& pic, std::vector<png_color>& palette, std::vector<png_byte>& indices)
{
    // Open addressing over twice the palette's size; a slot holds index + 1, 0 empty.
    constexpr size_t slots = 512;
    uint32_t keys[slots];
    uint16_t values[slots] = {};
    palette.clear();
    indices.resize(pic.rgb.size());
    uint32_t last = 0;
    png_byte last_index = 0;
    bool have_last = false;
    for (size_t i = 0; i < pic.rgb.size(); ++i) {
        const uint32_t v = pic.rgb[i];
        if (!have_last || v != last) {
            size_t slot = (v * 2654435761u) >> 23;  // 9 bits
            while (values[slot] != 0 && keys[slot] != v) slot = (slot + 1) % slots;
            if (values[slot] == 0) {
                if (palette.size() == 256) return false;
                keys[slot] = v;
                palette.push_back(png_color{png_byte(v >> 16), png_byte(v >> 8), png_byte(v)});
                values[slot] = uint16_t(palette.size());
            }
            last = v;
            last_index = png_byte(values[slot] - 1);
            have_last = true;
        }
        indices[i] = last_index;
    }
    return true;
}

// libpng reports its errors by longjmp, so nothing here owns a resource that the jump
// could leak besides the two structures.
int encode_picture(const Picture& pic, ScreenPngForm form, std::string& out)
{
    const PngLibrary& lib = png_library;
    std::vector<png_color> palette;
    std::vector<png_byte> indices;
    const bool indexed = form == ScreenPngForm::palette && index_colors(pic, palette, indices);
    png_structp png = lib.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return 0;
    png_infop info = lib.png_create_info_struct(png);
    if (!info) {
        lib.png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    std::vector<png_byte> row(size_t(pic.width_px) * 3);
    const size_t start = out.size();
    // png_jmpbuf(png), through the record.
    if (setjmp(*lib.png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        lib.png_destroy_write_struct(&png, &info);
        out.resize(start);
        return 0;
    }
    auto append = [](png_structp p, png_bytep data, size_t length) {
        static_cast<std::string*>(png_library.png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
    };
    lib.png_set_write_fn(png, &out, append, [](png_structp) {});
    lib.png_set_IHDR(png, info, png_uint_32(pic.width_px), png_uint_32(pic.height_px), 8,
                     indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        lib.png_set_PLTE(png, info, palette.data(), int(palette.size()));
        // A screen is runs of one colour, the rows below much like the ones above: the
        // row above subtracted and runs coded take a sixth of the time the defaults do
        // (the feed sends a picture up to four times a second while a pass is drawn), and
        // make a smaller file.
        lib.png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        lib.png_set_compression_strategy(png, Z_RLE);
    }
    lib.png_write_info(png, info);
    for (int y = 0; y < pic.height_px; ++y) {
        const size_t first = size_t(y) * size_t(pic.width_px);
        if (indexed) {
            lib.png_write_row(png, indices.data() + first);
            continue;
        }
        for (int x = 0; x < pic.width_px; ++x) {
            uint32_t v = pic.rgb[first + size_t(x)];
            row[size_t(x) * 3] = png_byte(v >> 16);
            row[size_t(x) * 3 + 1] = png_byte(v >> 8);
            row[size_t(x) * 3 + 2] = png_byte(v);
        }
        lib.png_write_row(png, row.data());
    }
    lib.png_write_end(png, nullptr);
    lib.png_destroy_write_struct(&png, &info);
    return 1;
}

}  // namespace

int encode_screen_png(std::string& png, ScreenPngForm form)
{
    Picture pic{};
    if (screen_owner == ScreenOwner::hercules) compose_hercules(pic);
    else compose_adapter(pic);
    if (pic.width_px <= 0 || pic.height_px <= 0 || !png_library_load()) return 0;
    return encode_picture(pic, form, png);
}
