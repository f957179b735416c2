// The display mode of each capture file, chosen from the adapter selector and what the
// installed adapter accepts; the selector is lowered to the mode reached so that later
// files start their search there, and the text fallback is reported once.
#include "display/display_select.h"

#include "common/settings.h"
#include "display/hercules.h"
#include "pc/dos/dos_files.h"
#include "pc/video/video.h"

DisplayGeometry display;

namespace {

void use_mode(int16_t width, int16_t height)
{
    display.width = width;
    display.height = height;
}

}  // namespace

void select_display()
{
    int16_t& selector = settings.adapter_selector;
    if (selector == 0) selector = 7;
    if (selector == 1) {
        hercules_graphics_on();
        use_mode(720, 348);
        return;
    }
    // Each level is tried only when its condition holds; a refused mode leaves the
    // selector as it is, so that the next level may still apply.
    if (selector == 7 && set_video_mode(18)) {
        use_mode(640, 480);
        set_draw_color(15);
        return;
    }
    if (selector == 6 && set_video_mode(16)) {
        use_mode(640, 350);
        set_draw_color(15);
        return;
    }
    if (selector >= 5 && set_video_mode(16)) {
        selector = 5;
        use_mode(640, 350);
        set_draw_color(15);
        return;
    }
    if (selector >= 4 && set_video_mode(6)) {
        selector = 4;
        use_mode(640, 200);
        set_draw_color(1);
        return;
    }
    if (selector >= 3 && set_video_mode(4)) {
        selector = 3;
        use_mode(320, 200);
        select_palette(3);
        set_draw_color(3);
        return;
    }
    restore_text_display();
    if (selector != 2) dos_printf("Not a recognized video card (%d)\n", selector);
    selector = 2;
}

void restore_text_display()
{
    if (!set_video_mode(3)) set_video_mode(7);
}

void reset_display_geometry()
{
    display = DisplayGeometry{0, 0};
}
