// The emulated display adapter (VGA, EGA or CGA, or a monochrome card) as the video BIOS
// and the raster graphics library drive it: the mode table, the text cells, the pixel
// framebuffer of the graphics modes, the BIOS cursor and teletype output, and solid lines.
// The model never draws on the host; the terminal mirror and the PNG snapshot read it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Spans of one pixel column that polylines have set to the drawing colour but that are not
// yet stored in the framebuffer: at most three, none overlapping or touching another. Lines
// cut_top to cut_bottom (-1: none) are still to be taken out of them, where the teletype
// replaced a cell (see video_cells_replaced).
inline constexpr int video_column_spans = 3;
struct PendingSpans {
    int16_t top[video_column_spans];
    int16_t bottom[video_column_spans];
    int16_t count;
    int16_t cut_top = -1;
    int16_t cut_bottom = -1;
};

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
    // Graphics modes: palette index of each pixel (video_pixel_index), except where a pending
    // span is still to be stored. Only the lines and the teletype's cells touch it, each
    // after storing or dropping the pending spans where it draws; everything else reads and
    // writes the pixels through video_pixels(), which stores them all first. The screen's
    // pixels lie from frame_origin on; the buffer holds video_frame_slack bytes more, and
    // every byte outside the screen's is zero. A scroll moves the origin on by a cell's
    // height rather than the pixels back (see video_teletype.cpp).
    std::vector<uint8_t> frame;
    size_t frame_origin;
    std::vector<uint8_t> dirty_rows;  // 1 for each text row changed since the mirror last drew it
    // When the BIOS cursor was last set to each place (video_placement_index), counted in
    // cursor settings; 0 never since the last mode set. Text written from a later place
    // is a text of its own: the mirror keeps each together where it moves text about.
    std::vector<uint32_t> placements;
    uint32_t placement_count;      // cursor settings since power-on
    // Graphics modes: bit r of intact_cells[c] is set while the pixels of the cell in text
    // row r, column c are still the glyph of its character in glyph_colour[cell], as the
    // teletype drew it; anything else that draws pixels clears the bits of the cells it
    // may have touched. Drawing the same character there again then stores nothing.
    std::vector<uint32_t> intact_cells;
    // The same where the framebuffer's pixels of the cell are its glyph, spans pending over
    // them or not: drawing the character again there only drops those spans.
    std::vector<uint32_t> glyphs_stored;
    std::vector<uint8_t> glyph_colour;
    int palette;                   // CGA palette of mode 4 (select_palette)
    uint8_t draw_color;            // colour of lines (set_draw_color)
    int pen_x;                     // current point of move_to / line_to
    int pen_y;
    unsigned long bell_count;      // BEL characters sounded
    unsigned long change_count;    // bumped on every visible change
    // The plot's column spans in `pending_colour`, kept per pixel column until something
    // looks at or draws on the pixels: the same plot is drawn over and over in one colour,
    // and a span set again where one is pending, or overlapping it, costs no store.
    // Columns pending_left to pending_right may hold some while spans_pending is set.
    std::vector<PendingSpans> pending;
    bool spans_pending;
    uint8_t pending_colour;
    int pending_left;
    int pending_right;
    // The lines of the cut last owed (-1: none since the mode was set): mostly the header's
    // row, owed across the plot, which the column path tests every point against at once.
    int band_top;
    int band_bottom;
    // For drawing a polyline that is the same as one drawn before, which then changes no
    // pixel (see video_lines.cpp): per pixel column, the write clock (video_write_clock)
    // when something other than the plot's column path in `plot_colour` last drew there;
    // the clock when the whole screen was last drawn on, cleared or handed out.
    std::vector<uint64_t> column_written;
    uint64_t all_written;
    uint8_t plot_colour;
};

// Counts the writes that polylines drawn again must know of; never goes back, so that what
// was kept of the polylines before a reset or mode set is older than the screen.
extern uint64_t video_write_clock;

extern Video video;

// Stores every pending span into the framebuffer.
void video_store_spans();

// The framebuffer, every pixel as drawn so far: for whatever reads or writes pixels but the
// lines and the teletype's cells (scrolling, the PNG snapshot, the terminal view, tests).
inline std::vector<uint8_t>& video_pixels()
{
    if (video.spans_pending) video_store_spans();
    video.all_written = ++video_write_clock;  // the caller may write any pixel
    return video.frame;
}

// Something other than the plot's column path draws on pixel columns x0 to x1 (inclusive).
void video_columns_written(int x0, int x1);

// Stores the pending spans' pixels within columns x0 to x1 and lines y0 to y1 (inclusive),
// before something else draws there; the parts outside stay pending.
void video_store_spans_in(int x0, int x1, int y0, int y1);
// The teletype replaces the cells of pixel columns x0 to x1 and lines y0 to y1 whole: the
// spans pending there are dropped, and the columns count as drawn on.
void video_cells_replaced(int x0, int x1, int y0, int y1);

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
// The same as move_to the first point and line_to each further one in turn.
void polyline(const int16_t* xs, const int16_t* ys, int count);
// The instructions polyline may use: plain loops, the vector instructions every processor
// of the host's kind has (SSE2 on x86-64), or wider ones (AVX2) where the processor has
// them, the default. Each falls back to the one before where the host lacks it; all draw
// the same, and tests compare them.
enum class VideoPaths { plain, vector, wide };
extern VideoPaths video_paths;
// Whether the teletype leaves an intact cell's pixels alone when it draws the same
// character there again (the default); tests compare with drawing every time.
extern bool video_glyph_reuse;
// Whether the plot's column spans are kept pending until the pixels are looked at or drawn
// on otherwise (the default), or stored at once; tests compare the two.
extern bool video_defer_spans;

// The cells of pixel columns x0 to x1 and lines y0 to y1 (both inclusive, on the screen)
// are no longer known to hold their glyphs: for whatever draws pixels but the teletype.
void video_cells_touched(int x0, int x1, int y0, int y1);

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
