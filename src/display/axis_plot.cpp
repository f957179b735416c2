// The wavelength axis and the live plot. The axis is a row of ticks above the baseline at
// fixed values in ångströms, with their labels on the prompt line; each accepted chunk is
// drawn at once as a polyline over the 126 channel steps it covers. Lines go through the
// raster graphics library, or to the Hercules line primitive while its page is on.
#include "display/axis_plot.h"

#include <cstdio>
#include <cstring>

#include "common/settings.h"
#include "display/display_select.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "pc/video/video.h"

namespace {

// A chunk's 127 points, and a spare one that is computed but not drawn.
constexpr int point_slots = 128;

struct TickTable {
    int16_t count;  // ticks on the axis
    int16_t step;   // value between neighbouring ticks, in ångströms
};

// Every table ends at 10800 Å; the narrow CGA screen gets fewer, wider-spaced labels and
// the 90-column Hercules page more.
TickTable tick_table(int16_t selector)
{
    if (selector == 3) return {8, 1350};
    if (selector == 1) return {18, 600};
    return {16, 675};
}

// The pixel column of each channel a chunk can start at, and the 127 after it, for the
// display width last asked for: the same quotients as width * channel / axis_channels.
constexpr int table_channels = 16 * 312 + point_slots;
struct ColumnTable {
    int width = -1;
    int16_t x[table_channels];
};
ColumnTable column_table;

// The pixel columns of the chunk's points: in the table, or worked out into `spare` for a
// chunk that starts beyond it.
const int16_t* chunk_columns(uint16_t first_channel, int16_t* spare)
{
    const uint32_t width = uint32_t(display.width);
    if (first_channel + point_slots > table_channels) {
        // Channels past 5000 are drawn beyond the right edge, where the line is clipped.
        for (int i = 0; i < point_slots; ++i)
            spare[i] = int16_t(width * (uint32_t(first_channel) + uint32_t(i)) / axis_channels);
        return spare;
    }
    if (column_table.width != int(width)) {
        for (int c = 0; c < table_channels; ++c) column_table.x[c] = int16_t(width * uint32_t(c) / axis_channels);
        column_table.width = int(width);
    }
    return column_table.x + first_channel;
}

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    if (hercules_active) {
        hercules_line(x1, y1, x2, y2);
        return;
    }
    move_to(x1, y1);
    line_to(x2, y2);
}

}  // namespace

void draw_axis()
{
    // On the text screen there is no plot, and labels would all pile up at row 23,
    // column 0, leaving a lone "10800Å" that means nothing: draw no axis at all.
    if (settings.adapter_selector == 2) return;
    const TickTable table = tick_table(settings.adapter_selector);
    const int16_t y1 = int16_t(22 * display.height / 25);
    const int16_t y2 = int16_t(23 * display.height / 25);
    for (int16_t i = 0; i < table.count; ++i) {
        int16_t channel = value_to_channel(int16_t((i + 1) * table.step));
        int16_t x = int16_t(int32_t(channel) * int32_t(display.width) / axis_channels);
        draw_line(x, y1, x, y2);
    }
    for (int16_t i = 0; i < table.count; ++i) {
        char label[16];
        snprintf(label, sizeof label, "%d\x8f", (i + 1) * table.step);
        int16_t column = int16_t((display.width / 8) * i / table.count);
        set_cursor(23, column);
        print_text(label);
    }
}

namespace {

// The 126 lines of a chunk on a graphics screen, joined end to end: point i is channel
// first_channel + i.
[[gnu::noinline]] void plot_chunk_lines(const uint8_t* samples, uint16_t first_channel, int32_t base,
                                        int32_t half)
{
    alignas(16) int16_t spare[point_slots];
    alignas(16) int16_t ys[point_slots];
    const int16_t* const xs = chunk_columns(first_channel, spare);
    // Each point stands for a pair of samples, 1 (both 255) to 511 (both 0).
    uint8_t padded[point_slots + 1] = {};
    memcpy(padded, samples, 128);
    if (half < 256) {
        // half * a / 256 is the high half of (256 * half) * a: sixteen-bit lanes do it.
        const uint16_t scaled = uint16_t(half << 8);
        for (int i = 0; i < point_slots; ++i) {
            const uint16_t a = uint16_t(511 - (padded[i] + padded[i + 1]));
            ys[i] = int16_t(int16_t(base) - int16_t((uint32_t(a) * scaled) >> 16));
        }
    } else {
        for (int i = 0; i < point_slots; ++i) {
            const int32_t a = 511 - (padded[i] + padded[i + 1]);
            ys[i] = int16_t(int16_t(base) - int32_t(uint32_t(half) * uint32_t(a) / 256));
        }
    }
    if (hercules_active) {
        for (int i = 0; i < 126; ++i) hercules_line(xs[i], ys[i], xs[i + 1], ys[i + 1]);
        return;
    }
    polyline(xs, ys, 127);
}

}  // namespace

void plot_chunk(const uint8_t* samples, uint16_t first_channel)
{
    const int32_t base = 23 * display.height / 25;
    const int32_t half = int16_t(base) / 2;
    if (hercules_active || video.graphics) {
        plot_chunk_lines(samples, first_channel, base, half);
        return;
    }
    // A text screen shows no lines, and of the points only the last, the current point
    // the lines leave, has an effect; this frame-by-frame path stays a few instructions.
    const uint32_t c = uint32_t(first_channel) + 126;
    const int32_t a = 511 - (samples[126] + samples[127]);
    move_to(int16_t(uint32_t(display.width) * c / axis_channels), int16_t(int16_t(base) - half * a / 256));
}

int16_t value_to_channel(int16_t value)
{
    // Truncation toward zero, as the conversion of a double to an integer does.
    return static_cast<int16_t>((value - calibration_offset) / calibration_slope);
}
