// The mode table of each adapter, mode set and clear, palettes.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pc/machine.h"
#include "pc/video/raster/assign_zeros.h"
#include "pc/video/raster/raster.h"
#include "pc/video/video.h"

Video video;
ScreenOwner screen_owner = ScreenOwner::adapter;

namespace {

struct ModeInfo {
    int number;
    bool graphics;
    int columns, rows;
    int width_px, height_px;
    int cell_height_px;
    uint8_t color_mask;
};

// As the PC video BIOS has them: mode 4 is 40x25 of 8x8 cells, mode 18 80x30 of 8x16.
constexpr ModeInfo modes[] = {
    {3, false, 80, 25, 0, 0, 16, 15},
    {7, false, 80, 25, 0, 0, 14, 15},
    {4, true, 40, 25, 320, 200, 8, 3},
    {6, true, 80, 25, 640, 200, 8, 1},
    {16, true, 80, 25, 640, 350, 14, 15},
    {18, true, 80, 30, 640, 480, 16, 15},
};

const ModeInfo* find_mode(int number)
{
    for (const ModeInfo& m : modes)
        if (m.number == number) return &m;
    return nullptr;
}

bool adapter_accepts(int number)
{
    switch (machine.adapter) {
    case AdapterKind::vga: return number == 3 || number == 4 || number == 6 || number == 16 || number == 18;
    case AdapterKind::ega: return number == 3 || number == 4 || number == 6 || number == 16;
    case AdapterKind::cga: return number == 3 || number == 4 || number == 6;
    case AdapterKind::hercules: return number == 7;
    case AdapterKind::none: return false;
    }
    return false;
}

void enter_mode(const ModeInfo& m)
{
    video.mode = m.number;
    video.graphics = m.graphics;
    video.columns = m.columns;
    video.rows = m.rows;
    video.width_px = m.width_px;
    video.height_px = m.height_px;
    video.cell_height_px = m.cell_height_px;
    video.color_mask = m.color_mask;
    size_t cells = size_t(m.columns) * size_t(m.rows);
    video.chars.assign(cells, ' ');
    video.attrs.assign(cells, 0x07);
    assign_zeros(video.written, cells);
    const size_t pixels = size_t(m.width_px) * size_t(m.height_px);
    assign_zeros(video.frame, pixels ? pixels + video_frame_slack : 0);
    video.frame_origin = 0;
    // The screen is cleared: what the raster held of the one before goes with it.
    raster_new_screen(RasterScreen{video.frame.data(), video.frame.data() + video.frame.size(), m.width_px,
                                   m.height_px, m.cell_height_px});
    assign_zeros(video.placements, size_t(video_placement_rows) * size_t(video_placement_columns));
    video.cursor_row = 0;
    video.cursor_column = 0;
    video.palette = 1;  // the BIOS default of mode 4: cyan, magenta, white
    video.draw_color = m.color_mask;
    video.pen_x = video.pen_y = 0;
    ++video.change_count;
    video.row_changed.resize(size_t(m.rows));
    video.marked_last = -1;  // rows the resize added hold no stamp yet
    video_rows_changed(0, m.rows - 1);
}

// The 16 colours of the EGA/VGA default palette.
constexpr uint32_t ega_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// CGA mode 4 palettes (colour 0 is the black background). The graphics library's
// palettes 0 to 3: green/red/brown, cyan/magenta/light grey, and their bright forms.
constexpr uint32_t cga_rgb[4][3] = {
    {0x00AA00, 0xAA0000, 0xAA5500},
    {0x00AAAA, 0xAA00AA, 0xAAAAAA},
    {0x55FF55, 0xFF5555, 0xFFFF55},
    {0x55FFFF, 0xFF55FF, 0xFFFFFF},
};

// Hands the buffers of `from` to the video record.
template <typename... Buffers>
void keep_buffers(Video& from, Buffers... buffers)
{
    ((video.*buffers = std::move(from.*buffers)), ...);
}

}  // namespace

void reset_video()
{
    // The buffers are kept (enter_mode sizes and fills every one of them): a reset per run
    // need not allocate them again, nor fault in 300 KB of pixels.
    Video kept = std::move(video);
    video = Video{};
    keep_buffers(kept, &Video::chars, &Video::attrs, &Video::written, &Video::frame, &Video::row_changed,
                 &Video::placements);
    reset_raster();
    enter_mode(*find_mode(machine.adapter == AdapterKind::hercules ? 7 : 3));
    video.bell_count = 0;
    screen_owner = ScreenOwner::adapter;
}

int set_video_mode(int number)
{
    const ModeInfo* m = find_mode(number);
    if (!m || !adapter_accepts(number)) return 0;
    enter_mode(*m);
    screen_owner = ScreenOwner::adapter;
    return 1;
}

void set_draw_color(int color)
{
    video.draw_color = uint8_t(color & video.color_mask);
}

void select_palette(int palette)
{
    if (video.mode != 4) return;
    video.palette = palette & 3;
    ++video.change_count;
    video_rows_changed(0, video.rows - 1);
}

std::span<const uint8_t> video_finished_pixels()
{
    raster_finish();
    return video.frame;
}

std::span<uint8_t> video_pixels_for_writing()
{
    raster_screen_written();
    return video.frame;
}

uint32_t video_pixel_rgb(uint8_t value)
{
    value &= video.color_mask;
    if (video.mode == 4) return value == 0 ? 0x000000 : cga_rgb[video.palette][value - 1];
    if (video.mode == 6) return value ? 0xFFFFFF : 0x000000;
    return ega_rgb[value & 15];
}

uint32_t video_text_rgb(uint8_t color_index)
{
    return ega_rgb[color_index & 15];
}
