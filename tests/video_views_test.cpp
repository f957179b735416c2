// What the host's views read of the screen: each text row's stamp, by which two views that
// look at their own paces each learn of every row changed since their own last look, and
// the finished pixels, which a view reads without changing anything another view or a
// later drawing could tell.
#include "test_support.h"

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "pc/machine.h"
#include "pc/video/raster/raster.h"
#include "pc/video/video.h"

namespace {

using VideoViewsTest = ProgramTest;

// The rows stamped above a view's look.
std::vector<int> rows_since(unsigned long look)
{
    std::vector<int> rows;
    for (int r = 0; r < video.rows; ++r)
        if (video.row_changed[size_t(r)] > look) rows.push_back(r);
    return rows;
}

std::vector<int> row_range(int first, int last)
{
    std::vector<int> rows;
    for (int r = first; r <= last; ++r) rows.push_back(r);
    return rows;
}

// Each kind of change marks the rows it touched: a view that looked just before sees
// exactly those, one that looked before the change before sees those of both, and one
// that looked since sees none; a cursor moved or a bell rung changes the count only.
TEST_F(VideoViewsTest, ViewsAtTheirOwnPacesEachSeeEveryRowChangedSinceTheirLastLook)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<int> rows;   // the rows it changes (of 30 in mode 18, 25 in mode 4)
        bool counted;            // the change count moves
    };
    const Case cases[] = {
        {"text on one row", [] { bios_set_cursor(3, 10); bios_teletype_text("abc", 15); }, {3}, true},
        {"text that wraps", [] { bios_set_cursor(6, 78); bios_teletype_text("xyz", 15); }, {6, 7}, true},
        {"a line down rows 5 to 7", [] { move_to(10, 80); line_to(30, 127); }, {5, 6, 7}, true},
        {"a line wholly off the screen", [] { move_to(700, 10); line_to(800, 300); }, {}, false},
        {"a plot chunk", [] {
             std::vector<int16_t> xs, ys;
             for (int i = 0; i < 127; ++i) {
                 xs.push_back(int16_t(200 + i / 8));
                 ys.push_back(int16_t(i % 2 ? 170 : 220));
             }
             polyline(xs.data(), ys.data(), 127);
         }, row_range(10, 13), true},
        {"a scroll", [] { bios_set_cursor(29, 0); bios_teletype_text("\n", 15); }, row_range(0, 29), true},
        {"the cursor moved", [] { bios_set_cursor(9, 9); }, {}, true},
        {"a bell", [] { bios_teletype(7, 15); }, {}, false},
        {"a mode set", [] { set_video_mode(18); }, row_range(0, 29), true},
    };
    machine.adapter = AdapterKind::vga;
    ASSERT_NE(set_video_mode(18), 0);
    const Case* before = nullptr;
    unsigned long early = video_look();  // the look of a view one change behind
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long just_before = video_look(), changes = video.change_count;
        c.change();
        EXPECT_EQ(rows_since(just_before), c.rows);
        EXPECT_EQ(video.change_count != changes, c.counted);
        std::vector<int> both = c.rows;
        if (before)
            for (int r : before->rows)
                if (std::find(both.begin(), both.end(), r) == both.end()) both.push_back(r);
        std::sort(both.begin(), both.end());
        EXPECT_EQ(rows_since(early), both) << "a look by another view hid a change";
        EXPECT_EQ(rows_since(video_look()), std::vector<int>{});
        early = just_before;
        before = &c;
    }
}

// A plot drawn pass after pass under its header, a view reading the pixels after every
// chunk: the reads change no stamp and no count, and each read is what drawing every
// pixel at once shows at that moment (pixels the raster still holds are stored first).
TEST_F(VideoViewsTest, ReadingThePixelsChangesNothingAnotherCouldTell)
{
    machine.adapter = AdapterKind::vga;
    std::vector<std::vector<uint8_t>> reads[2];
    for (int way = 0; way < 2; ++way) {
        // The first stores every span and glyph at once.
        raster_defer_spans = raster_glyph_reuse = way == 1;
        ASSERT_NE(set_video_mode(18), 0);
        std::mt19937 random(3);
        std::vector<int16_t> xs[4], ys[4];
        for (int chunk = 0; chunk < 4; ++chunk)
            for (int i = 0; i < 127; ++i) {
                xs[chunk].push_back(int16_t(40 * chunk + i / 8));
                ys[chunk].push_back(int16_t(100 + random() % 300));
            }
        for (int pass = 0; pass < 6; ++pass) {
            bios_set_cursor(14, 0);
            bios_teletype_text("\r\nSpectrum 3  blocks 0-2\r\n", 15);
            for (int chunk = 0; chunk < 4; ++chunk) {
                polyline(xs[chunk].data(), ys[chunk].data(), 127);
                const unsigned long changes = video.change_count, looks = video.looks;
                const std::vector<unsigned long> stamps = video.row_changed;
                const std::span<const uint8_t> pixels = video_finished_pixels();
                reads[way].emplace_back(pixels.begin(), pixels.end());
                EXPECT_EQ(video.change_count, changes);
                EXPECT_EQ(video.looks, looks);
                EXPECT_EQ(video.row_changed, stamps);
            }
        }
    }
    raster_defer_spans = raster_glyph_reuse = true;
    ASSERT_EQ(reads[0].size(), reads[1].size());
    for (size_t i = 0; i < reads[0].size(); ++i) EXPECT_TRUE(reads[0][i] == reads[1][i]) << "read " << i;
}

}  // namespace
