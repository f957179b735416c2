// The display of each capture file: the fallback chain from the adapter selector to the
// best mode the installed adapter accepts, the selector lowered and kept for later files,
// and the text fallback with its message written once per run.
#include "test_support.h"

#include "common/settings.h"
#include "display/display_select.h"
#include "display/hercules.h"
#include "pc/dos/dos_files.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"

namespace {

class DisplaySelectTest : public ProgramTest {
protected:
    // The adapter is set before the video state is reset, so a test starts on the new card and not
    // on the screen state left by the previous one.
    void install(AdapterKind adapter)
    {
        machine.adapter = adapter;
        reset_video();
    }
};

struct Case {
    const char* name;
    AdapterKind adapter;
    // 0 means none chosen and is treated as 7. The other values name a display directly: on a VGA,
    // 7 gives mode 18, 6 and 5 mode 16, 4 mode 6, 3 mode 4 and 2 text.
    int16_t selector_before;
    int mode_after;
    // Zero for the text cases, because a text display leaves the geometry as the reset made it.
    int16_t width, height;
    // The value that was finally accepted, not the mode: an EGA refuses mode 18 for 7 and goes on
    // to 5, which it accepts.
    int16_t selector_after;
    uint8_t draw_color;  // ignored for text modes
    // The number in the message is the selector the search started from, not the one it ended on.
    // With no adapter and selector 0 it is therefore 7.
    const char* message;
};

TEST_F(DisplaySelectTest, FallbackChains)
{
    const Case cases[] = {
        {"vga, none chosen", AdapterKind::vga, 0, 18, 640, 480, 7, 15, ""},
        {"vga, 7", AdapterKind::vga, 7, 18, 640, 480, 7, 15, ""},
        {"vga, 6 keeps 6", AdapterKind::vga, 6, 16, 640, 350, 6, 15, ""},
        {"vga, 5", AdapterKind::vga, 5, 16, 640, 350, 5, 15, ""},
        {"vga, 4", AdapterKind::vga, 4, 6, 640, 200, 4, 1, ""},
        {"vga, 3", AdapterKind::vga, 3, 4, 320, 200, 3, 3, ""},
        {"vga, 2 is text without a message", AdapterKind::vga, 2, 3, 0, 0, 2, 0, ""},
        {"ega, 7 lowers to 5, not 6", AdapterKind::ega, 7, 16, 640, 350, 5, 15, ""},
        {"ega, 6 keeps 6", AdapterKind::ega, 6, 16, 640, 350, 6, 15, ""},
        {"ega, 0", AdapterKind::ega, 0, 16, 640, 350, 5, 15, ""},
        {"cga, 7 lowers to 4", AdapterKind::cga, 7, 6, 640, 200, 4, 1, ""},
        {"cga, 6 lowers to 4", AdapterKind::cga, 6, 6, 640, 200, 4, 1, ""},
        {"cga, 3", AdapterKind::cga, 3, 4, 320, 200, 3, 3, ""},
        {"cga, 2", AdapterKind::cga, 2, 3, 0, 0, 2, 0, ""},
        {"monochrome card, 7: text mode 7", AdapterKind::hercules, 7, 7, 0, 0, 2, 0,
         "Not a recognized video card (7)\n"},
        {"monochrome card, 4", AdapterKind::hercules, 4, 7, 0, 0, 2, 0, "Not a recognized video card (4)\n"},
        {"no adapter, 0", AdapterKind::none, 0, 3, 0, 0, 2, 0, "Not a recognized video card (7)\n"},
        {"no adapter, 3", AdapterKind::none, 3, 3, 0, 0, 2, 0, "Not a recognized video card (3)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message appears once per run, and the lowered selector is kept, so each case needs
        // the state of a new run. Without this, just the first text fallback would print its
        // message.
        reset_program_state();
        stdout_text.clear();
        dos_capture_stdout(&stdout_text);
        install(c.adapter);
        settings.adapter_selector = c.selector_before;
        select_display();
        EXPECT_EQ(video.mode, c.mode_after);
        EXPECT_EQ(display.width, c.width);
        EXPECT_EQ(display.height, c.height);
        EXPECT_EQ(settings.adapter_selector, c.selector_after);
        // In a text mode the draw colour has no bearing on the outcome, so the zeros in the table
        // are not compared.
        if (video.graphics) {
            EXPECT_EQ(video.draw_color, c.draw_color);
        }
        if (c.mode_after == 4) {
            EXPECT_EQ(video.palette, 3);
            EXPECT_EQ(video_pixel_rgb(3), 0xFFFFFFu);  // colour 3 of palette 3 draws white
        }
        EXPECT_EQ(stdout_text, c.message);
        EXPECT_EQ(hercules_active, 0);
    }
}

TEST_F(DisplaySelectTest, HerculesSelectorTouchesNoGraphicsLibrary)
{
    settings.adapter_selector = 1;
    // The card's memory writes bump the screen's change count, so the adapter's own state
    // tells whether the graphics library was used.
    const int mode = video.mode, palette = video.palette;
    const uint8_t color = video.draw_color;
    select_display();
    EXPECT_EQ(hercules_active, 1);
    EXPECT_EQ(display.width, 720);
    EXPECT_EQ(display.height, 348);
    EXPECT_EQ(settings.adapter_selector, 1);
    EXPECT_EQ(video.mode, 3);
    EXPECT_EQ(video.mode, mode);  // no mode set, palette or colour on the adapter
    EXPECT_EQ(video.palette, palette);
    EXPECT_EQ(video.draw_color, color);
    EXPECT_EQ(stdout_text, "");
}

TEST_F(DisplaySelectTest, AcceptedModeClearsTheScreenForEachFile)
{
    settings.adapter_selector = 7;
    select_display();
    // Pixel 1000 lies on row 1, column 360 of the 640-wide screen. The pixel and the character are
    // both marked, because both must be cleared.
    video_pixels_for_writing()[1000] = 15;
    bios_teletype('X', 15);
    // The selector and the mode are the same as before, so the clearing cannot depend on the mode
    // having changed.
    select_display();
    EXPECT_EQ(video_finished_pixels()[1000], 0);
    EXPECT_EQ(video.chars[0], ' ');
}

TEST_F(DisplaySelectTest, LoweredSelectorIsKeptForLaterFiles)
{
    install(AdapterKind::cga);
    settings.adapter_selector = 7;
    select_display();
    ASSERT_EQ(settings.adapter_selector, 4);
    // This call starts from 4, which the CGA accepts at once; had the selector gone back to 7, the
    // search would run again for each file.
    select_display();
    EXPECT_EQ(settings.adapter_selector, 4);
    EXPECT_EQ(video.mode, 6);
    EXPECT_EQ(display.width, 640);
    EXPECT_EQ(display.height, 200);
}

TEST_F(DisplaySelectTest, TextFallbackMessageOncePerRun)
{
    install(AdapterKind::hercules);  // a monochrome card accepts only text mode 7
    settings.adapter_selector = 7;
    select_display();
    EXPECT_EQ(settings.adapter_selector, 2);
    EXPECT_EQ(video.mode, 7);
    // The second file sets the text mode again (clearing the screen), without a message.
    bios_teletype('X', 15);
    // The selector is now 2, a plain choice of text, which prints nothing. The 'X' written before
    // this call shows whether the mode was really set again.
    select_display();
    EXPECT_EQ(video.chars[0], ' ');
    EXPECT_EQ(video.mode, 7);
    EXPECT_EQ(settings.adapter_selector, 2);
    EXPECT_EQ(stdout_text, "Not a recognized video card (7)\n");
}

TEST_F(DisplaySelectTest, TextFallbackKeepsTheGeometry)
{
    install(AdapterKind::none);
    // Nonzero values set beforehand show that the text fallback leaves the geometry untouched;
    // starting from zeros, a cleared geometry would look the same.
    display = DisplayGeometry{640, 350};
    settings.adapter_selector = 5;
    select_display();
    EXPECT_EQ(display.width, 640);
    EXPECT_EQ(display.height, 350);
    EXPECT_EQ(settings.adapter_selector, 2);
    EXPECT_EQ(stdout_text, "Not a recognized video card (5)\n");
}

TEST_F(DisplaySelectTest, RestoreTextDisplayPrefersColourText)
{
    struct Mode {
        const char* name;
        AdapterKind adapter;
        int mode_after;
    };
    // Colour text, mode 3, is requested first. The monochrome card refuses it and gets mode 7 from
    // the second request.
    const Mode modes[] = {
        {"vga", AdapterKind::vga, 3},
        {"cga", AdapterKind::cga, 3},
        {"monochrome", AdapterKind::hercules, 7},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        install(m.adapter);
        // The colour cards start from graphics mode 4, so the restore has something to undo. The
        // monochrome card accepts just text mode 7, which is why the graphics check below leaves
        // it out.
        ASSERT_NE(set_video_mode(m.adapter == AdapterKind::hercules ? 7 : 4), 0);
        if (m.adapter != AdapterKind::hercules) {
            ASSERT_TRUE(video.graphics);
        }
        restore_text_display();
        EXPECT_EQ(video.mode, m.mode_after);
        EXPECT_FALSE(video.graphics);
    }
    // No adapter: both requests are refused and nothing else happens.
    install(AdapterKind::none);
    // Read after install, whose reset may itself count as a change; from here on a refused request
    // must leave the count alone.
    const unsigned long changes = video.change_count;
    restore_text_display();
    EXPECT_EQ(video.change_count, changes);
    EXPECT_EQ(stdout_text, "");
}

}  // namespace
