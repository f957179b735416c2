// PNG snapshots read back with libpng: the adapter's framebuffer pixel for pixel, its
// text modes drawn with the mode's font, the Hercules page decoded from the card's memory,
// the file name taken from the capture file, failures reported without side effects, and
// the encoded screen any view may take.
#include "test_support.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/settings.h"
#include "display/axis_plot.h"
#include "display/display_select.h"
#include "display/text_output.h"
#include "host/views/screen_png.h"
#include "host/views/snapshot_png.h"
#include "pc/machine.h"
#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

namespace {

// Holds three bytes per pixel, row after row from the top with no padding between rows. The
// accessor checks no bounds, so a coordinate must lie inside the size that was read.
struct Image {
    int width_px = 0;
    int height_px = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        // In a picture 640 wide, pixel (2, 1) starts at byte (640 + 2) * 3 = 1926.
        size_t i = (size_t(y) * size_t(width_px) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// Returns false when either the header or the pixel data cannot be read; the size is already set
// if only the pixel data fails.
bool read_png(const std::string& path, Image& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Asking for RGB makes libpng expand palette files too, so both PNG forms end up as comparable
    // triples. It must be set before PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    out.width_px = int(image.width);
    out.height_px = int(image.height);
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 means tightly packed rows, the layout the pixel accessor relies on.
    bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

class SnapshotTest : public ProgramTest {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so a value left here would reach the tests
        // that run later.
        unsetenv("ORBIPLOT_PNG");
        ProgramTest::TearDown();
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the image comes back as far as it was filled, possibly with size 0.
    Image snapshot()
    {
        Image image;
        std::string path = scratch_file("screen.png");
        EXPECT_EQ(write_screen_png(path.c_str()), 1);
        EXPECT_TRUE(read_png(path, image));
        return image;
    }
    // A size mismatch leaves only this helper, not the test that called it, and keeps the loop
    // from reading outside the image.
    void expect_framebuffer(const Image& image)
    {
        ASSERT_EQ(image.width_px, video.width_px);
        ASSERT_EQ(image.height_px, video.height_px);
        // Counting gives one failure message instead of up to 307200 for a 640 by 480 screen.
        int mismatches = 0;
        for (int y = 0; y < video.height_px; ++y)
            for (int x = 0; x < video.width_px; ++x)
                mismatches += image.at(x, y) != video_pixel_rgb(video_finished_pixels()[video_pixel_index(x, y)]);
        EXPECT_EQ(mismatches, 0);
    }
};

TEST_F(SnapshotTest, GraphicsModesPixelForPixel)
{
    for (int selector : {7, 5, 4, 3}) {
        SCOPED_TRACE(selector);
        settings.adapter_selector = int16_t(selector);
        select_display();
        draw_axis();
        uint8_t chunk[128];
        // A ramp from 0 to 254, which still fits a byte at the last index.
        for (int i = 0; i < 128; ++i) chunk[i] = uint8_t(i * 2);
        plot_chunk(chunk, 2000);
        set_cursor(24, 0);
        print_text("processing SPECT packets from pass1.raw");
        expect_framebuffer(snapshot());
    }
}

TEST_F(SnapshotTest, PlotPixelsFollowTheChunkSamples)
{
    settings.adapter_selector = 7;
    select_display();
    uint8_t chunk[128];
    // A tent: 0, 4, 8 up to 252 at index 63, again 252 at index 64, then down to 0 at index 127.
    for (int i = 0; i < 128; ++i) chunk[i] = uint8_t(i < 64 ? 4 * i : 4 * (127 - i));
    plot_chunk(chunk, 640);
    Image image = snapshot();
    ASSERT_EQ(image.width_px, 640);
    ASSERT_EQ(image.height_px, 480);
    // Each point averages two neighbouring samples, so 128 samples give 127 points.
    for (int k = 0; k < 127; ++k) {
        SCOPED_TRACE(k);
        // 5000 channels share 640 columns with integer division: k = 0 gives 409600 / 5000 = 81
        // and k = 126 gives 98, so several points fall into one column.
        int x = 640 * (640 + k) / 5000;
        // Larger samples are drawn lower. At k = 0 the sum is 0 + 4, so y = 441 - 220 * 507 / 256
        // = 441 - 435 = 6; at the peak the sum is 504 and y = 441 - 6 = 435.
        int y = 441 - 220 * (511 - (chunk[k] + chunk[k + 1])) / 256;
        EXPECT_EQ(image.at(x, y), 0xFFFFFFu);
    }
    // A corner away from the curve stays black, so a picture that is white all over cannot pass.
    EXPECT_EQ(image.at(0, 0), 0x000000u);
}

TEST_F(SnapshotTest, TextModesDrawnWithTheirFont)
{
    struct Case {
        const char* name;
        AdapterKind adapter;
        int width_px, height_px, cell_height_px;
        const uint8_t* font;
    };
    const Case cases[] = {
        {"colour text", AdapterKind::vga, 640, 400, 16, font_8x16},
        {"monochrome text", AdapterKind::hercules, 640, 350, 14, font_8x14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.adapter = c.adapter;
        reset_video();
        // Row 1, column 2 puts the cell's top left pixel at x = 16 and y = one cell height, so
        // swapped coordinates would show.
        bios_set_cursor(1, 2);
        // The code lies above 127, in the upper half of the font. The 15 is not the colour
        // expected below, which comes from the cell's attribute.
        bios_teletype(0x8F, 15);
        Image image = snapshot();
        ASSERT_EQ(image.width_px, c.width_px);
        ASSERT_EQ(image.height_px, c.height_px);
        const int h = c.cell_height_px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 8; ++x) {
                // A glyph takes one byte per scan line with bit 7 leftmost, so 8Fh starts at byte
                // 143 * 16 = 2288 in the 16-line font and at 143 * 14 = 2002 in the 14-line one.
                bool on = c.font[0x8F * h + y] & (0x80 >> x);
                EXPECT_EQ(image.at(16 + x, h + y), on ? 0xAAAAAAu : 0x000000u);  // attribute 07h
            }
    }
}

TEST_F(SnapshotTest, HerculesGraphicsPageFromCardMemory)
{
    // The configuration port comes first because it permits graphics; only then does the graphics
    // bit in the mode port take effect. 0Ah sets graphics and video enable.
    port_out(0x3BF, 0x03);
    port_out(0x3B8, 0x0A);
    ASSERT_EQ(screen_owner, ScreenOwner::hercules);
    // Scan line y lies at 8192 * (y % 4) + 90 * (y / 4); bit 7 is the leftmost pixel.
    struct Pixel {
        int x, y;
    };
    const Pixel pixels[] = {{0, 0}, {9, 5}, {719, 347}, {360, 174}, {7, 3}};
    for (const Pixel& p : pixels) {
        // Pixel (9, 5) goes to 8192 + 90 + 1 = 8283 with mask 40h; the last pixel (719, 347) goes
        // to 24576 + 7740 + 89 = 32405 with mask 01h.
        uint16_t offset = uint16_t(8192 * (p.y % 4) + 90 * (p.y / 4) + p.x / 8);
        // The byte is read back and combined, so a pixel sharing it with an earlier one would not
        // erase that one.
        poke_byte(hercules_segment, offset, uint8_t(peek_byte(hercules_segment, offset) | (0x80 >> (p.x % 8))));
    }
    Image image = snapshot();
    ASSERT_EQ(image.width_px, 720);
    ASSERT_EQ(image.height_px, 348);
    int lit = 0;
    for (int y = 0; y < 348; ++y)
        for (int x = 0; x < 720; ++x) lit += image.at(x, y) != 0;
    // The total rules out stray pixels, while the loop after it shows that the lit ones are in the
    // right places.
    EXPECT_EQ(lit, 5);
    for (const Pixel& p : pixels) EXPECT_NE(image.at(p.x, p.y), 0u) << p.x << "," << p.y;
}

TEST_F(SnapshotTest, HerculesTextPageFromCardMemory)
{
    // Graphics is not permitted this time, and 28h sets video enable and blinking without the
    // graphics bit.
    port_out(0x3BF, 0x00);
    port_out(0x3B8, 0x28);
    // 80 columns by 25 rows make 2000 cells, each a character byte followed by its attribute byte.
    for (uint16_t w = 0; w < 2000; ++w) {
        poke_byte(hercules_segment, uint16_t(2 * w), ' ');
        poke_byte(hercules_segment, uint16_t(2 * w + 1), 0x07);
    }
    poke_byte(hercules_segment, 2 * (80 + 3), 'H');  // row 1, column 3
    Image image = snapshot();
    ASSERT_EQ(image.width_px, 640);
    ASSERT_EQ(image.height_px, 350);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = font_8x14['H' * 14 + y] & (0x80 >> x);
            EXPECT_EQ(image.at(24 + x, 14 + y), on ? 0xAAAAAAu : 0x000000u);
        }
    // The adapter's own screen is not what the monitor shows now.
    bios_teletype('Z', 15);
    Image again = snapshot();
    EXPECT_EQ(again.at(0, 5), 0x000000u);
}

TEST_F(SnapshotTest, FileCycleWritesUnderTheCaptureBaseName)
{
    setenv("ORBIPLOT_PNG", scratch.c_str(), 1);
    settings.adapter_selector = 7;
    select_display();
    draw_axis();
    // The folders are dropped and .png is added behind the existing extension, not put in its
    // place.
    snapshot_file_cycle_done("some/dir/pass1.raw");
    Image image;
    ASSERT_TRUE(read_png(scratch_file("pass1.raw.png"), image));
    expect_framebuffer(image);
    snapshot_file_cycle_done("noslash");
    EXPECT_TRUE(file_exists(scratch_file("noslash.png")));
    EXPECT_EQ(stdout_text, "");
}

TEST_F(SnapshotTest, NothingWrittenWithoutTheVariable)
{
    unsetenv("ORBIPLOT_PNG");
    testing::internal::CaptureStderr();
    // The capture name points into the scratch folder, so a picture written beside the capture
    // would be found by the emptiness check as well.
    snapshot_file_cycle_done(scratch_file("pass1.raw").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

TEST_F(SnapshotTest, FailureIsReportedOnStandardErrorOnly)
{
    struct Case {
        const char* name;
        std::string folder;
    };
    // A directory in the way of the picture's name, a folder that does not exist, a
    // device that is not a folder.
    mkdir(scratch_file("in").c_str(), 0777);
    mkdir(scratch_file("in/pass1.raw.png").c_str(), 0777);
    const Case cases[] = {
        {"directory in the way", scratch_file("in")},
        {"missing folder", scratch_file("missing")},
        {"not a folder", "/dev/null"},
    };
    settings.adapter_selector = 7;
    select_display();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("ORBIPLOT_PNG", c.folder.c_str(), 1);
        // The count is taken before each attempt to show that reporting a failure does not draw on
        // the emulated screen.
        const unsigned long changes = video.change_count;
        testing::internal::CaptureStderr();
        snapshot_file_cycle_done("pass1.raw");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("pass1.raw.png"), std::string::npos) << err;
        EXPECT_EQ(video.change_count, changes);
    }
    EXPECT_EQ(stdout_text, "");
    // No half-written file is left beside the name that could not be taken.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(scratch_file("in"))) {
        (void)e;
        ++entries;
    }
    // The one entry is the directory made above; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(std::filesystem::is_directory(scratch_file("in/pass1.raw.png")));
    EXPECT_FALSE(file_exists(scratch_file("missing")));
}

}  // namespace

namespace {

// A spectrum with a sloping continuum, five emission lines and a little noise, in the
// spectrometer's sense: larger sample values are drawn lower, so a line is a dip in the
// samples. Chunk 23 never arrived.
void plot_demo_spectrum()
{
    // Each row gives a line's centre channel, its height and its Gaussian width in channels.
    const double lines[][3] = {{620, 90, 18}, {1480, 55, 30}, {2310, 115, 12}, {3150, 40, 45}, {4020, 75, 20}};
    // A fixed seed gives the same spectrum on every run.
    uint32_t noise = 12345;
    // 39 chunks of 128 reach channel 4991, just inside the 5000 channels of the axis.
    for (int chunk = 0; chunk < 39; ++chunk) {
        if (chunk == 23) continue;
        uint8_t samples[128];
        for (int i = 0; i < 128; ++i) {
            double channel = chunk * 128 + i;
            double level = 110 + 25 * channel / 5000;
            for (const auto& l : lines) {
                double d = (channel - l[0]) / l[2];
                level += l[1] * std::exp(-d * d / 2);
            }
            // The unsigned product wraps by definition. The noise is taken from the upper bits
            // because the low bits of such a generator repeat after short periods; the result runs
            // from -4 to 4.
            noise = noise * 1103515245u + 12345u;
            level += double((noise >> 16) % 9) - 4;
            // Clamping comes before the conversion, since a double outside the byte's range has no
            // defined result. At channel 2310 the level is about 237 without noise, giving a
            // sample near 18.
            samples[i] = uint8_t(255 - std::clamp(level, 0.0, 255.0));
        }
        plot_chunk(samples, uint16_t(chunk * 128));
    }
}

TEST_F(SnapshotTest, DemoScreenMatchesTheFramebuffer)
{
    settings.adapter_selector = 7;
    select_display();
    draw_axis();
    set_cursor(24, 0);
    print_text("processing SPECT packets from pass1.raw");
    plot_demo_spectrum();
    Image image = snapshot();
    expect_framebuffer(image);
}

// The PNG any view may take of the screen: the same bytes each time and in the snapshot
// file, and taking it changes no count, look or stamp another view goes by.
TEST_F(SnapshotTest, TheEncodedScreenIsTheFileAndTakingItChangesNothing)
{
    settings.adapter_selector = 7;
    select_display();
    draw_axis();
    plot_demo_spectrum();
    // Copies taken before encoding, to be compared after both encodings and before the file is
    // written.
    const unsigned long changes = video.change_count, looks = video.looks;
    const std::vector<unsigned long> stamps = video.row_changed;
    std::string first = "kept", second;
    ASSERT_EQ(encode_screen_png(first), 1);
    ASSERT_EQ(encode_screen_png(second), 1);
    EXPECT_EQ(first.substr(0, 4), "kept") << "appended to what the string held";
    EXPECT_EQ(first.substr(4, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(first.substr(4), second);
    EXPECT_EQ(video.change_count, changes);
    EXPECT_EQ(video.looks, looks);
    EXPECT_EQ(video.row_changed, stamps);
    const std::string path = scratch_file("screen.png");
    ASSERT_EQ(write_screen_png(path.c_str()), 1);
    EXPECT_EQ(read_file(path), second);
}

// The feed's compact form: the screen's own pixels again, for a graphics mode with the plot,
// a colour text mode and the Hercules card's page; the snapshot file stays the RGB form.
TEST_F(SnapshotTest, ThePaletteFormHoldsTheSamePixels)
{
    struct Case {
        const char* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer and
        // work on the global machine state alone.
        void (*draw)();
    };
    const Case cases[] = {
        {"VGA with the plot",
         [] {
             settings.adapter_selector = 7;
             select_display();
             draw_axis();
             plot_demo_spectrum();
         }},
        {"colour text",
         [] {
             machine.adapter = AdapterKind::vga;
             reset_video();
             // 400 characters fill five rows of 80, with codes from 32 to 231.
             for (int c = 0; c < 400; ++c) bios_teletype(uint8_t(32 + c % 200), uint8_t(1 + c % 15));
         }},
        {"Hercules page",
         [] {
             port_out(0x3BF, 0x03);
             port_out(0x3B8, 0x0A);
             // Every seventh byte takes the low eight bits of its own offset, which gives varied
             // pixel patterns.
             for (uint16_t offset = 0; offset < 4000; offset += 7) poke_byte(hercules_segment, offset, uint8_t(offset));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.draw();
        std::string rgb, palette;
        ASSERT_EQ(encode_screen_png(rgb, ScreenPngForm::rgb), 1);
        ASSERT_EQ(encode_screen_png(palette, ScreenPngForm::palette), 1);
        const std::string rgb_path = scratch_file("rgb.png"), palette_path = scratch_file("palette.png");
        write_file(rgb_path, rgb);
        write_file(palette_path, palette);
        Image a, b;
        ASSERT_TRUE(read_png(rgb_path, a));
        ASSERT_TRUE(read_png(palette_path, b));
        EXPECT_EQ(a.width_px, b.width_px);
        EXPECT_EQ(a.height_px, b.height_px);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel arrays.
        EXPECT_TRUE(a.rgb == b.rgb);
        // The signature takes 8 bytes and the chunk's length and type 8 more, so IHDR's data
        // starts at 16 and its byte 9 is at 25.
        EXPECT_EQ(palette.substr(25, 1), "\x03") << "colour type: palette";  // IHDR's byte 9
        ASSERT_EQ(write_screen_png(scratch_file("screen.png").c_str()), 1);
        EXPECT_EQ(read_file(scratch_file("screen.png")), rgb) << "the snapshot file is the RGB form";
        // Clears the card's mode bits, video enable among them, so that they do not carry over
        // into whatever runs next.
        port_out(0x3B8, 0x00);
    }
}

}  // namespace
