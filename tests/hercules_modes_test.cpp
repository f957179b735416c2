// Switching the Hercules card between its graphics page and text mode (the port writes in
// order, the clears, the 0720h fill), the line primitive on the interleaved page, the
// routing of print_text, and whole runs with /h.
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"
#include "run/run_driver.h"

namespace {

// Each test calls the display routines, then judges them by what the card model holds afterwards:
// page memory, registers, the port log and the view derived from them. The helpers below work out
// pixel addresses and expected port writes themselves, so a mistake in the drawing or switching
// code is not repeated in the check.
class HerculesModesTest : public ProgramTest {};

// The page is interleaved in four banks of 8192 bytes: y % 4 picks the bank, y / 4 the 90-byte row
// in it, and the leftmost pixel is the high bit. For x 100, y 5 that is 8192 + 90 + 12 = 8294,
// mask 08h. Coordinates are not range checked, so callers must pass points on the page.
bool pixel_lit(int x, int y)
{
    size_t offset = size_t(8192 * (y % 4) + 90 * (y / 4) + x / 8);
    return (hercules_card.memory[offset] & (0x80 >> (x % 8))) != 0;
}

// Counts only displayed pixels. A bank's 87 rows use 7830 of its 8192 bytes, so a bit set in the
// remaining 362 goes unnoticed here; a test that cares must scan the memory as well.
size_t lit_pixels()
{
    size_t count = 0;
    for (int y = 0; y < 348; ++y)
        for (int x = 0; x < 720; ++x) count += pixel_lit(x, y);
    return count;
}

// The fill word 0720h lies low byte first: the space at the even offset, its attribute 07h at the
// odd one.
bool page_is_blank_text()
{
    for (size_t i = 0; i < hercules_page_bytes; i += 2)
        if (hercules_card.memory[i] != 0x20 || hercules_card.memory[i + 1] != 0x07) return false;
    return true;
}

// The order is part of the expectation: configuration, then mode control, then an index and data
// pair for each register from R0 up. Fourteen register values therefore give 2 + 28 = 30 writes.
std::vector<HerculesPortWrite> expected_writes(uint8_t config, uint8_t mode, const std::vector<uint8_t>& crtc)
{
    std::vector<HerculesPortWrite> writes = {{0x3BF, config}, {0x3B8, mode}};
    for (size_t r = 0; r < crtc.size(); ++r) {
        writes.push_back({0x3B4, uint8_t(r)});
        writes.push_back({0x3B5, crtc[r]});
    }
    return writes;
}

TEST_F(HerculesModesTest, PortWritesInOrderForBothModes)
{
    struct Case {
        const char* name;
        void (*switch_mode)();
        std::vector<HerculesPortWrite> want;
        HerculesView want_view;
        int16_t want_active;
    };
    const Case cases[] = {
        {"graphics page", hercules_graphics_on,
         expected_writes(0x03, 0x0A, {0x36, 0x2D, 0x2F, 0x07, 0x5B, 0x00, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00}),
         HerculesView::graphics, 1},
        {"text mode", hercules_text_on,
         expected_writes(0x00, 0x28, {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00}),
         HerculesView::text, 0},
    };
    // The cases share one card and run in this order, so text mode is entered from a live graphics
    // page and hercules_active has to fall from 1 to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the first one's 30 writes ahead of its own.
        clear_hercules_port_log();
        c.switch_mode();
        // This has to stop the test on a mismatch, because the loop below indexes the log by the
        // expected count.
        ASSERT_EQ(hercules_card.port_log_count, c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(hercules_card.port_log[i].port, c.want[i].port);
            EXPECT_EQ(hercules_card.port_log[i].value, c.want[i].value);
        }
        EXPECT_EQ(hercules_view(), c.want_view);
        EXPECT_EQ(hercules_active, c.want_active);
    }
}

TEST_F(HerculesModesTest, GraphicsOnGivesABlankPageWithTheCursorHome)
{
    // Dirty the page and move the cursor off 0,0 first, so that the zeros checked below can only
    // come from the switch.
    for (size_t i = 0; i < hercules_page_bytes; ++i) hercules_card.memory[i] = uint8_t(i * 7 + 1);
    set_cursor(17, 33);
    hercules_graphics_on();
    for (size_t i = 0; i < hercules_page_bytes; ++i) ASSERT_EQ(hercules_card.memory[i], 0) << "offset " << i;
    EXPECT_EQ(text_cursor.row, 0);
    EXPECT_EQ(text_cursor.column, 0);
    EXPECT_EQ(video.cursor_row, 0);
    EXPECT_EQ(video.cursor_column, 0);
    EXPECT_EQ(screen_owner, ScreenOwner::hercules);
}

// The first switch has to clean up after graphics, the second starts from a page already in text
// mode. Both must end alike, compared over the card's whole memory and not just the shown page.
TEST_F(HerculesModesTest, TextOnTwiceGivesTheSamePage)
{
    hercules_graphics_on();
    set_cursor(12, 40);
    hercules_print("header text");
    hercules_line(0, 0, 719, 347);

    hercules_text_on();
    EXPECT_TRUE(page_is_blank_text());
    EXPECT_EQ(text_cursor.row, 0);
    EXPECT_EQ(text_cursor.column, 0);
    EXPECT_EQ(video.cursor_row, 0);
    EXPECT_EQ(video.cursor_column, 0);
    EXPECT_EQ(hercules_active, 0);
    std::vector<uint8_t> first(hercules_card.memory, hercules_card.memory + hercules_memory_bytes);

    // Moved again so that the second call has to bring the cursor home itself.
    set_cursor(5, 5);
    hercules_text_on();
    std::vector<uint8_t> second(hercules_card.memory, hercules_card.memory + hercules_memory_bytes);
    EXPECT_EQ(second, first);
    EXPECT_EQ(text_cursor.row, 0);
    EXPECT_EQ(text_cursor.column, 0);
    EXPECT_EQ(hercules_active, 0);
    EXPECT_EQ(hercules_view(), HerculesView::text);
}

TEST_F(HerculesModesTest, TicksOfThe720x348TableLandAtTheirBits)
{
    const int ticks[18] = {28, 68, 108, 147, 187, 227, 267, 307, 346, 386, 426, 466, 506, 545, 585, 625, 665, 704};
    hercules_graphics_on();
    for (int x : ticks) hercules_line(int16_t(x), 306, int16_t(x), 320);
    // The first tick's top pixel by hand: line 306 is in bank 2, row 76 of it; x 28 is
    // byte 3, bit 3.
    EXPECT_EQ(hercules_card.memory[8192 * 2 + 90 * 76 + 3], 0x08);
    for (int x : ticks) {
        SCOPED_TRACE(x);
        for (int y = 306; y <= 320; ++y) EXPECT_TRUE(pixel_lit(x, y)) << "y " << y;
        EXPECT_FALSE(pixel_lit(x, 305));
        EXPECT_FALSE(pixel_lit(x, 321));
        EXPECT_FALSE(pixel_lit(x - 1, 313));
        EXPECT_FALSE(pixel_lit(x + 1, 313));
    }
    // Eighteen ticks of 15 lines each make 270 pixels; the exact total rules out strays that the
    // neighbour checks above do not visit.
    EXPECT_EQ(lit_pixels(), 18u * 15u);
}

TEST_F(HerculesModesTest, LinesAreBresenhamClippedToThePage)
{
    struct Point {
        int x, y;
    };
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        std::vector<Point> want;  // every lit pixel
    };
    const Case cases[] = {
        {"single point", 10, 10, 10, 10, {{10, 10}}},
        {"horizontal over a byte seam", 6, 3, 9, 3, {{6, 3}, {7, 3}, {8, 3}, {9, 3}}},
        {"vertical over the bank seams", 100, 2, 100, 5, {{100, 2}, {100, 3}, {100, 4}, {100, 5}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // Each pixel is the one nearest the ideal line (no ties on these slopes).
        {"shallow", 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {"shallow, ends swapped", 6, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {"steep upward", 50, 12, 52, 6, {{50, 12}, {50, 11}, {51, 10}, {51, 9}, {51, 8}, {52, 7}, {52, 6}}},
        // Past the right edge nothing wraps into the next line's first byte.
        {"clipped at the right edge", 716, 0, 730, 0, {{716, 0}, {717, 0}, {718, 0}, {719, 0}}},
        {"clipped at the top left", -3, -3, 1, 1, {{0, 0}, {1, 1}}},
        // Line 348 would be offset 7830, which the display does not show.
        {"clipped at the bottom", 360, 346, 360, 352, {{360, 346}, {360, 347}}},
        {"wholly off the page", -100, 400, 900, 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switching again clears the page, so the counts below belong to this case alone.
        hercules_graphics_on();
        hercules_line(c.x1, c.y1, c.x2, c.y2);
        for (const Point& p : c.want) EXPECT_TRUE(pixel_lit(p.x, p.y)) << p.x << "," << p.y;
        EXPECT_EQ(lit_pixels(), c.want.size());
        size_t lit_bytes = 0;
        for (size_t i = 0; i < hercules_memory_bytes; ++i) lit_bytes += hercules_card.memory[i] != 0;
        EXPECT_LE(lit_bytes, c.want.size());  // nothing set outside the 348 shown lines
    }
}

TEST_F(HerculesModesTest, LinesAddToThePageInItsSingleColour)
{
    hercules_graphics_on();
    set_cursor(0, 0);
    hercules_print("\xdb");  // cell 0,0 fully lit on its pattern lines
    hercules_line(0, 20, 20, 20);
    hercules_line(0, 0, 0, 13);  // over the glyph: bits are set, never cleared
    // The vertical line also sets the top bit of this byte. Storing the mask would leave 80h and
    // toggling would clear that bit; only OR keeps the glyph's pattern.
    EXPECT_EQ(hercules_card.memory[0], font_8x8[8 * 0xDB]);
    for (int x = 0; x <= 20; ++x) EXPECT_TRUE(pixel_lit(x, 20)) << x;
}

TEST_F(HerculesModesTest, PrintTextUsesTheRendererOnlyWithSelector1AndThePageOn)
{
    struct Case {
        const char* name;
        int16_t selector;
        bool page_on;
        bool want_on_page;
    };
    const Case cases[] = {
        {"selector 1, page on", 1, true, true},
        {"selector 1, page off", 1, false, false},
        {"selector 7, page flag on", 7, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the selector is set, so each case starts from the same state and
        // differs only in selector and page.
        reset_program_state();
        settings.adapter_selector = c.selector;
        if (c.page_on) hercules_graphics_on();
        else hercules_text_on();
        // Taken after the mode switch, so its clear or fill does not count as a change made by
        // print_text.
        std::vector<uint8_t> page_before(hercules_card.memory, hercules_card.memory + hercules_page_bytes);
        set_cursor(2, 3);
        print_text("M");
        bool page_changed = !std::equal(page_before.begin(), page_before.end(), hercules_card.memory);
        EXPECT_EQ(page_changed, c.want_on_page);
        if (c.want_on_page) {
            EXPECT_EQ(text_cursor.column, 4);
            // Row 2, column 3 of the adapter's own text screen, index 163 at 80 columns: text
            // drawn on the card must not appear there too.
            EXPECT_EQ(video.chars[size_t(2 * video.columns + 3)], ' ');
        } else {
            EXPECT_EQ(text_cursor.column, 3);  // the BIOS path keeps the program's cursor
            EXPECT_EQ(video.chars[size_t(2 * video.columns + 3)], 'M');
        }
    }
}

// Each capture file's cycle, from the port log: graphics at its start, text at its end.
std::vector<uint8_t> mode_control_writes()
{
    std::vector<uint8_t> modes;
    // The count goes on rising after the log is full, so it must be capped before it is used as an
    // index.
    size_t kept = std::min(hercules_card.port_log_count, hercules_port_log_capacity);
    for (size_t i = 0; i < kept; ++i)
        if (hercules_card.port_log[i].port == 0x3B8) modes.push_back(hercules_card.port_log[i].value);
    return modes;
}

TEST_F(HerculesModesTest, WholeRunWithSlashHLeavesTheCardInTextMode)
{
    // Names relative to the scratch directory: a name starting with '/' is an option.
    write_file(scratch_file("first.raw"), std::string("\xc0\x00junk\xc0", 7));
    // Lengths are given explicitly because the first file holds a zero byte, at which a plain C
    // string would end.
    write_file(scratch_file("second.raw"), std::string("\xc0", 1));
    std::string first = "first.raw", second = "second.raw";
    // The working directory belongs to the whole process and is put back on the last line. The
    // checks in between are EXPECT, not ASSERT, since an early return would leave later tests in
    // the scratch directory.
    std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<uint8_t> want_modes;
    };
    const Case cases[] = {
        {"one file", {"orbiplot", "/h", "/b", first}, {0x0A, 0x28}},
        {"two files", {"orbiplot", "/h", "/b", first, second}, {0x0A, 0x28, 0x0A, 0x28}},
        {"a missing file is not a cycle", {"orbiplot", "/h", "/b", "none.raw", second}, {0x0A, 0x28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        std::vector<const char*> argv;
        // The pointers refer to the strings held in cases, which outlive the run.
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        EXPECT_EQ(run(int(argv.size()), argv.data()), 0);
        // One 0Ah, 28h pair per file that opens: two files give two pairs, while the missing one
        // adds none and the run still returns 0.
        EXPECT_EQ(mode_control_writes(), c.want_modes);
        EXPECT_EQ(hercules_active, 0);
        EXPECT_EQ(hercules_view(), HerculesView::text);
        EXPECT_EQ(hercules_card.config_switch, 0x00);
        EXPECT_TRUE(page_is_blank_text());
        const uint8_t text_crtc[14] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00};
        for (int r = 0; r < 14; ++r) EXPECT_EQ(hercules_card.crtc[r], text_crtc[r]) << "R" << r;
    }
    std::filesystem::current_path(back);
}

}  // namespace
