// The emulated display adapter (VGA, EGA or CGA, or a monochrome card) as the video BIOS
// and the raster graphics library drive it: the mode table, the text cells, the pixel
// framebuffer of the graphics modes, the BIOS cursor and teletype output, and solid lines.
// This record holds what the adapter holds; what makes the plot fast (pixels not yet
// stored, clocks, glyphs known to be intact) is the raster's (pc/video/raster/). The host's
// views read the screen here: the cells, video_finished_pixels(), the change count and the
// rows' stamps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Video {
    int mode;                      // BIOS mode number in use (3 at power-on)
    bool graphics;                 // the mode draws into `frame`
    int columns;                   // text columns of the mode
    int rows;                      // text rows of the mode
    int width_px;                  // framebuffer width; 0 in text modes
    int height_px;                 // framebuffer height; 0 in text modes
    int cell_height_px;            // height of a character cell (8, 14 or 16 lines)
    uint8_t color_mask;            // highest colour index of the mode (1, 3 or 15)
    int cursor_row;                // BIOS cursor of page 0
    int cursor_column;
    std::vector<uint8_t> chars;    // character of each cell; in graphics modes a shadow grid
    std::vector<uint8_t> attrs;    // text modes: attribute of each cell
    std::vector<uint8_t> written;  // graphics modes: 1 where teletype drew a character (shadow grid)
    // Graphics modes: palette index of each pixel (video_pixel_index), except where the
    // raster (pc/video/raster/raster.h) still holds pixels it has not stored. Only the
    // lines and the teletype touch it directly, each after telling the raster; everything
    // else reads it through video_finished_pixels() and writes through
    // video_pixels_for_writing(). The screen's pixels lie from frame_origin on; the buffer
    // holds video_frame_slack bytes more, and every byte outside the screen's is zero. A
    // scroll moves the origin on by a cell's height rather than the pixels back (see
    // video_teletype.cpp).
    std::vector<uint8_t> frame;
    size_t frame_origin;
    // Counts every visible change (text, pixels, the cursor, the palette, a mode set, the
    // Hercules page) since power-on: a view draws again when it moved since its last frame.
    unsigned long change_count;
    // The views' looks since power-on (video_look). Each text row is stamped with the
    // number when its cells or the pixels on its lines last changed, so a view redraws the
    // rows stamped above the number it took when it last drew, whatever other views took.
    unsigned long looks;
    std::vector<unsigned long> row_changed;
    // Rows marked_first to marked_last already carry the stamp `looks` when marked_looks is
    // `looks`: the plot marks the same rows chunk after chunk between two looks.
    unsigned long marked_looks;
    int marked_first = 0;
    int marked_last = -1;
    // When the BIOS cursor was last set to each place (video_placement_index), counted in
    // cursor settings; 0 never since the last mode set. Text written from a later place
    // is a text of its own: the mirror keeps each together where it moves text about.
    std::vector<uint32_t> placements;
    uint32_t placement_count;      // cursor settings since power-on
    int palette;                   // CGA palette of mode 4 (select_palette)
    uint8_t draw_color;            // colour of lines (set_draw_color)
    int pen_x;                     // current point of move_to / line_to
    int pen_y;
    unsigned long bell_count;      // BEL characters sounded
};

extern Video video;

// A view looks at the screen to draw it: it keeps the number given, and the rows that change
// from then on are stamped above it.
inline unsigned long video_look()
{
    return video.looks++;
}

// Text rows first to last (clipped to the screen) changed.
inline void video_rows_changed(int first, int last)
{
    const unsigned long now = video.looks;
    if (video.marked_looks == now && first >= video.marked_first && last <= video.marked_last) return;
    first = first < 0 ? 0 : first;
    last = last < video.rows ? last : video.rows - 1;
    if (first > last) return;
    unsigned long* const rows = video.row_changed.data();
    for (int r = first; r <= last; ++r) rows[r] = now;
    if (video.marked_looks != now || last + 1 < video.marked_first || first > video.marked_last + 1) {
        video.marked_looks = now;
        video.marked_first = first;
        video.marked_last = last;
    } else {
        video.marked_first = first < video.marked_first ? first : video.marked_first;
        video.marked_last = last > video.marked_last ? last : video.marked_last;
    }
}

// --- Pixels, for whatever is not the lines or the teletype (views, snapshots, tests) ---
// Every pixel as drawn so far (index by video_pixel_index); reading changes nothing a
// reader or a drawing could tell.
std::span<const uint8_t> video_finished_pixels();
// The same for a writer, who may then change any pixel of the screen.
std::span<uint8_t> video_pixels_for_writing();

// Where pixel (x, y) of a graphics mode is kept in `frame`: column after column, each from
// top to bottom, so that a vertical span, the plot's commonest stroke, is one stretch.
inline size_t video_pixel_index(int x, int y)
{
    return video.frame_origin + size_t(x) * size_t(video.height_px) + size_t(y);
}

// Bytes of `frame` beyond the screen's pixels in graphics modes, for the origin to move in.
inline constexpr size_t video_frame_slack = 4096;

// The places a cursor can be set to that `placements` keeps: every row and column of the
// text grids (the Hercules graphics page has 90 columns), whatever the mode.
inline constexpr int video_placement_rows = 32;
inline constexpr int video_placement_columns = 128;
inline size_t video_placement_index(int row, int column)
{
    return size_t(row) * size_t(video_placement_columns) + size_t(column);
}

// Which device's picture the monitor shows: the adapter after its last mode set, or the
// Hercules card after its mode-control port was last written. Renderers read it.
enum class ScreenOwner { adapter, hercules };
extern ScreenOwner screen_owner;

// Power-on state: mode 3 (80x25 colour text), blank, cursor at 0,0.
void reset_video();

// --- Raster graphics library ---
// Requests a video BIOS mode (3, 4, 6, 7, 16, 18). Non-zero: the installed adapter accepted
// it and the screen is cleared; 0: refused, nothing changes.
int set_video_mode(int mode);
void set_draw_color(int color);
// In mode 4 selects CGA palette 0 to 3 (3: light cyan, light magenta, white).
void select_palette(int palette);
void move_to(int x, int y);
// Solid line from the current point to x, y in the drawing colour, clipped at the screen
// edges; the point becomes the current point. Nothing is drawn in a text mode.
void line_to(int x, int y);
// The same as move_to the first point and line_to each further one in turn (the plot's
// chunks drawn column by column by the raster).
void polyline(const int16_t* xs, const int16_t* ys, int count);

// --- Video BIOS ---
// Function 02h on page 0: takes the low 8 bits of each value.
void bios_set_cursor(int row, int column);
// Function 0Eh on page 0: BEL rings, BS, CR, LF move the cursor; every other byte is drawn
// (in graphics modes in `color` masked to the mode's colours), with wrap and scroll.
void bios_teletype(uint8_t character, uint8_t color);
// Each byte of a zero-terminated text by bios_teletype, in order; in a text mode a run of
// ordinary characters within one row is stored at once, with the same effect.
void bios_teletype_text(const char* text, uint8_t color);

// --- Views for renderers ---
// 0xRRGGBB of a pixel value in the current mode and palette.
uint32_t video_pixel_rgb(uint8_t value);
// 0xRRGGBB of a text attribute's foreground / background colour.
uint32_t video_text_rgb(uint8_t color_index);
