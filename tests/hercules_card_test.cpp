// The Hercules card model on its own: the ROM patterns, the memory window of segment
// B000h and its upper page, the port decoding with the 6845 registers and the port log,
// and the view decided from the mode control and configuration bytes.
#include <vector>

#include "test_support.h"

#include "pc/video/hercules_card.h"
#include "pc/video/pc_fonts.h"
#include "pc/video/video.h"

namespace {

class HerculesCardTest : public ProgramTest {};

TEST_F(HerculesCardTest, RomServesThe8x8PatternsOfCodes0To127Only)
{
    for (int c = 0; c < 128; ++c) {
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(peek_byte(0xF000, uint16_t(0xFA6E + 8 * c + k)), font_8x8[8 * c + k]) << "code " << c << " row " << k;
        }
    }
    // Just outside the table: other ROM contents, which the model does not provide.
    EXPECT_EQ(peek_byte(0xF000, 0xFA6D), 0xFF);
    EXPECT_EQ(peek_byte(0xF000, 0xFA6E + 1024), 0xFF);
    // The same bytes by another segment:offset spelling of the address.
    EXPECT_EQ(peek_byte(0xFFA6, 0x000E + 8 * 'A'), font_8x8[8 * 'A']);
    // ROM is read only.
    uint8_t before = peek_byte(0xF000, 0xFA6E + 8 * 'A');
    poke_byte(0xF000, 0xFA6E + 8 * 'A', uint8_t(~before));
    EXPECT_EQ(peek_byte(0xF000, 0xFA6E + 8 * 'A'), before);
}

TEST_F(HerculesCardTest, MemoryWindowMapsPage0AlwaysAndPage1OnlyWhenEnabled)
{
    poke_byte(0xB000, 0x0000, 0x11);
    poke_byte(0xB000, 0x7FFF, 0x22);
    poke_byte(0xB100, 0x0010, 0x33);  // B1010h: offset 1010h of the page
    EXPECT_EQ(hercules_card.memory[0x0000], 0x11);
    EXPECT_EQ(hercules_card.memory[0x7FFF], 0x22);
    EXPECT_EQ(hercules_card.memory[0x1010], 0x33);
    EXPECT_EQ(peek_byte(0xB000, 0x1010), 0x33);

    // Upper page disabled (power-on): not mapped, writes lost, reads FFh.
    poke_byte(0xB000, 0x8000, 0x44);
    poke_byte(0xB800, 0x0001, 0x45);
    EXPECT_EQ(hercules_card.memory[0x8000], 0x00);
    EXPECT_EQ(hercules_card.memory[0x8001], 0x00);
    EXPECT_EQ(peek_byte(0xB000, 0x8000), 0xFF);

    port_out(0x3BF, 0x02);
    poke_byte(0xB000, 0x8000, 0x44);
    poke_byte(0xB800, 0x7FFF, 0x55);
    EXPECT_EQ(hercules_card.memory[0x8000], 0x44);
    EXPECT_EQ(hercules_card.memory[0xFFFF], 0x55);
    EXPECT_EQ(peek_byte(0xB800, 0x0000), 0x44);

    // Outside the card: the colour adapters' and system areas.
    poke_byte(0xA000, 0x0000, 0x66);
    poke_byte(0xAFFF, 0x000F, 0x67);
    EXPECT_EQ(peek_byte(0xA000, 0x0000), 0xFF);
    EXPECT_EQ(peek_byte(0xAFFF, 0x000F), 0xFF);
    EXPECT_EQ(peek_byte(0xC000, 0x0000), 0xFF);
}

// The string stores against the same bytes poked one at a time: the pages, the upper page
// with and without the switch, a store that starts below the card, one that wraps at the
// end of its segment, and odd starts and lengths of a word store.
TEST_F(HerculesCardTest, StringStoresLandWherePokesWould)
{
    struct Case {
        uint8_t config;
        uint16_t segment, offset;
        uint32_t count;
        bool words;
    };
    const Case cases[] = {
        {0x00, 0xB000, 0x0000, 0x8000, false}, {0x00, 0xB000, 0x0000, 0x4000, true},
        {0x00, 0xB000, 0x7FF0, 0x0100, false}, {0x02, 0xB000, 0x7FF0, 0x0100, true},
        {0x02, 0xB7FF, 0x0003, 0x9001, false}, {0x00, 0xAFFF, 0x0007, 0x0203, true},
        {0x02, 0xB000, 0xFFF9, 0x0013, false}, {0x02, 0xB800, 0xFFFE, 0x0005, true},
        {0x00, 0xC000, 0x0000, 0x0400, false}, {0x02, 0xB000, 0x0001, 0x0000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "config " << int(c.config) << " at " << c.segment << ":"
                                        << c.offset << " count " << c.count << (c.words ? " words" : " bytes"));
        std::vector<uint8_t> memory[2];
        unsigned long changes[2];
        for (int stored = 0; stored < 2; ++stored) {
            reset_hercules_card();
            for (size_t i = 0; i < hercules_memory_bytes; ++i) hercules_card.memory[i] = uint8_t(i * 7);
            port_out(0x3BF, c.config);
            const unsigned long before = video.change_count;
            if (stored && c.words) {
                fill_words(c.segment, c.offset, 0x0720, c.count);
            } else if (stored) {
                fill_bytes(c.segment, c.offset, 0x5A, c.count);
            } else {
                const uint32_t bytes = c.words ? 2 * c.count : c.count;
                for (uint32_t i = 0; i < bytes; ++i)
                    poke_byte(c.segment, uint16_t(c.offset + i), c.words ? (i % 2 ? 0x07 : 0x20) : 0x5A);
            }
            memory[stored].assign(hercules_card.memory, hercules_card.memory + hercules_memory_bytes);
            changes[stored] = video.change_count - before;
        }
        EXPECT_EQ(memory[1], memory[0]);
        EXPECT_EQ(changes[1], changes[0]);
    }
}

TEST_F(HerculesCardTest, PortsLoadTheCrtcRegistersAndAreLoggedInOrder)
{
    for (int r = 0; r < 18; ++r) {
        port_out(0x3B4, uint8_t(r));
        port_out(0x3B5, uint8_t(0x40 + r));
    }
    for (int r = 0; r < 18; ++r) EXPECT_EQ(hercules_card.crtc[r], 0x40 + r) << "R" << r;
    // An index past R17 selects nothing: the data write changes no register.
    port_out(0x3B4, 18);
    port_out(0x3B5, 0x99);
    for (int r = 0; r < 18; ++r) EXPECT_EQ(hercules_card.crtc[r], 0x40 + r) << "R" << r;

    port_out(0x3B8, 0x28);
    port_out(0x3BF, 0x01);
    port_out(0x3D8, 0x77);  // a colour adapter's port: logged, not taken
    EXPECT_EQ(hercules_card.mode_control, 0x28);
    EXPECT_EQ(hercules_card.config_switch, 0x01);

    ASSERT_EQ(hercules_card.port_log_count, 36u + 2u + 3u);
    EXPECT_EQ(hercules_card.port_log[0].port, 0x3B4);
    EXPECT_EQ(hercules_card.port_log[0].value, 0);
    EXPECT_EQ(hercules_card.port_log[1].port, 0x3B5);
    EXPECT_EQ(hercules_card.port_log[1].value, 0x40);
    EXPECT_EQ(hercules_card.port_log[40].port, 0x3D8);
    EXPECT_EQ(hercules_card.port_log[40].value, 0x77);

    clear_hercules_port_log();
    EXPECT_EQ(hercules_card.port_log_count, 0u);
    EXPECT_EQ(hercules_card.mode_control, 0x28);  // clearing the log keeps the card's state
}

TEST_F(HerculesCardTest, PortLogCountsPastItsCapacityWithoutOverrun)
{
    for (size_t i = 0; i < hercules_port_log_capacity + 10; ++i) port_out(0x3B4, uint8_t(i));
    EXPECT_EQ(hercules_card.port_log_count, hercules_port_log_capacity + 10);
    EXPECT_EQ(hercules_card.port_log[hercules_port_log_capacity - 1].value,
              uint8_t(hercules_port_log_capacity - 1));
}

TEST_F(HerculesCardTest, PortReads)
{
    for (int r = 0; r < 18; ++r) {
        port_out(0x3B4, uint8_t(r));
        port_out(0x3B5, uint8_t(0x40 + r));
    }
    struct Case {
        int index;
        uint8_t want;
    };
    // The 6845 reads back only the cursor address and the light pen registers.
    const Case cases[] = {{0, 0}, {12, 0}, {13, 0}, {14, 0x4E}, {15, 0x4F}, {16, 0x50}, {17, 0x51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        port_out(0x3B4, uint8_t(c.index));
        EXPECT_EQ(port_in(0x3B5), c.want);
    }
    // Status: the retrace bit changes between reads, so a wait for it ends.
    uint8_t first = port_in(0x3BA);
    uint8_t second = port_in(0x3BA);
    EXPECT_NE(first & 0x80, second & 0x80);
    EXPECT_EQ(port_in(0x3B8), 0xFF);
    EXPECT_EQ(port_in(0x3D4), 0xFF);
}

TEST_F(HerculesCardTest, ViewFollowsModeControlAndConfigurationAlone)
{
    struct Case {
        const char* name;
        uint8_t config;
        uint8_t mode;
        HerculesView want;
        size_t want_page_offset;
    };
    const Case cases[] = {
        {"power-on", 0x00, 0x00, HerculesView::off, 0},
        {"text mode", 0x00, 0x28, HerculesView::text, 0},
        {"graphics page", 0x03, 0x0A, HerculesView::graphics, 0},
        {"graphics, upper page not enabled", 0x01, 0x0A, HerculesView::graphics, 0},
        {"graphics asked, not allowed", 0x00, 0x0A, HerculesView::text, 0},
        {"graphics asked, only upper page enabled", 0x02, 0x0A, HerculesView::text, 0},
        {"graphics, video off", 0x03, 0x02, HerculesView::off, 0},
        {"text, video off", 0x00, 0x20, HerculesView::off, 0},
        {"text with graphics allowed", 0x03, 0x08, HerculesView::text, 0},
        {"graphics page 1", 0x03, 0x8A, HerculesView::graphics, 0x8000},
        {"page 1 asked, upper page not enabled", 0x01, 0x8A, HerculesView::graphics, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_out(0x3BF, c.config);
        port_out(0x3B8, c.mode);
        EXPECT_EQ(hercules_view(), c.want);
        EXPECT_EQ(hercules_shown_page_offset(), c.want_page_offset);
    }
    // The CRT controller's registers take no part in the decision.
    port_out(0x3BF, 0x03);
    port_out(0x3B8, 0x0A);
    for (int r = 0; r < 18; ++r) {
        port_out(0x3B4, uint8_t(r));
        port_out(0x3B5, 0xFF);
    }
    EXPECT_EQ(hercules_view(), HerculesView::graphics);
}

// What readers take of the card: the shown page's scan lines and pixels (four banks of
// 8 KB, 90 bytes a line, page 1 at 8000h when enabled), the text cells counted from the
// 6845's start address, wrapping in the 16 KB text window, and the ROM's glyphs.
TEST_F(HerculesCardTest, ReadersGetTheShownPageTextCellsAndGlyphsFromTheCard)
{
    struct Case {
        const char* name;
        uint8_t config;
        uint8_t mode;
        int x, y;
        size_t offset;  // the byte that holds the pixel
    };
    const Case cases[] = {
        {"page 0, first pixel", 0x03, 0x0A, 0, 0, 0},
        {"page 0, line 1 in bank 1", 0x03, 0x0A, 9, 1, 8192 + 1},
        {"page 0, the last pixel", 0x03, 0x0A, 719, 347, 8192 * 3 + 90 * 86 + 89},
        {"page 1", 0x03, 0x8A, 16, 5, 0x8000 + 8192 + 90 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_hercules_card();
        port_out(0x3BF, c.config);
        port_out(0x3B8, c.mode);
        hercules_card.memory[c.offset] = uint8_t(0x80 >> (c.x % 8));
        EXPECT_EQ(hercules_shown_line(c.y) + c.x / 8, hercules_card.memory + c.offset);
        EXPECT_TRUE(hercules_shown_pixel(c.x, c.y));
        EXPECT_FALSE(hercules_shown_pixel(c.x ^ 1, c.y));
    }
    reset_hercules_card();
    hercules_card.memory[2 * (80 + 3)] = 'A';
    hercules_card.memory[2 * (80 + 3) + 1] = 0x07;
    EXPECT_EQ(hercules_text_cell(1, 3).code, 'A');
    EXPECT_EQ(hercules_text_cell(1, 3).attr, 0x07);
    // Start address 3FFFh words: row 0, column 1 wraps to the window's first word.
    hercules_card.crtc[12] = 0x3F;
    hercules_card.crtc[13] = 0xFF;
    hercules_card.memory[0] = 'W';
    EXPECT_EQ(hercules_text_cell(0, 1).code, 'W');
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(hercules_rom_glyph('A')[k], peek_byte(hercules_rom_segment, uint16_t(hercules_rom_font_offset + 8 * 'A' + k)));
}

TEST_F(HerculesCardTest, ModeControlWriteHandsTheMonitorToTheCard)
{
    EXPECT_EQ(screen_owner, ScreenOwner::adapter);
    port_out(0x3BF, 0x03);
    EXPECT_EQ(screen_owner, ScreenOwner::adapter);
    port_out(0x3B8, 0x0A);
    EXPECT_EQ(screen_owner, ScreenOwner::hercules);
    unsigned long changes = video.change_count;
    poke_byte(0xB000, 0x0100, 0xFF);
    EXPECT_GT(video.change_count, changes);  // the mirror learns that the page changed
}

TEST_F(HerculesCardTest, ResetRestoresPowerOn)
{
    port_out(0x3BF, 0x03);
    port_out(0x3B8, 0x0A);
    poke_byte(0xB000, 0x1234, 0xAB);
    reset_hercules_card();
    EXPECT_EQ(hercules_card.mode_control, 0);
    EXPECT_EQ(hercules_card.config_switch, 0);
    EXPECT_EQ(hercules_card.memory[0x1234], 0);
    EXPECT_EQ(hercules_card.port_log_count, 0u);
    EXPECT_EQ(hercules_view(), HerculesView::off);
}

}  // namespace
