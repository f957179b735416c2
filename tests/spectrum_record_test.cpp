// reset_spectrum: what a new capture file starts from, whatever the last one left.
#include <cstring>

#include "pc/machine.h"
#include "run/run_driver.h"
#include "spectrum/spectrum_record.h"
#include "test_support.h"

namespace {

using SpectrumRecordTest = ProgramTest;

size_t count_not(const uint8_t* bytes, size_t size, uint8_t value)
{
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) n += bytes[i] != value;
    return n;
}

TEST_F(SpectrumRecordTest, StartOfRun)
{
    EXPECT_EQ(spectrum.current_number, -1);
    EXPECT_EQ(spectrum.sample_store, nullptr);
    EXPECT_EQ(spectrum.store_paragraphs, 0);
    reset_spectrum();  // without a store: nothing to clear there, nothing must break
    EXPECT_EQ(spectrum.header_block[0], 0x01);
}

TEST_F(SpectrumRecordTest, ResetClearsWhatTheLastFileLeft)
{
    reserve_sample_store();
    const uint16_t paragraphs = spectrum.store_paragraphs;
    const size_t store_bytes = size_t(paragraphs) * 16;
    // What a previous file could have left: a full range, a header, chunks everywhere.
    spectrum.current_number = -1;
    memset(spectrum.header_block, 'S', sizeof spectrum.header_block);
    spectrum.first_block = 0;
    spectrum.end_block = 255;
    spectrum.low_bound = first_block_paragraph;
    spectrum.high_bound = uint16_t(first_block_paragraph + 255 * 128);
    memset(spectrum.presence_map, 0xFF, sizeof spectrum.presence_map);
    memset(spectrum.sample_store, 0x77, store_bytes);

    reset_spectrum();
    EXPECT_EQ(count_not(spectrum.header_block, header_block_size, 0x01), 0u);
    EXPECT_EQ(spectrum.first_block, 0);
    EXPECT_EQ(spectrum.end_block, 0);
    EXPECT_EQ(spectrum.low_bound, 0);
    EXPECT_EQ(spectrum.high_bound, 0);
    EXPECT_EQ(count_not(spectrum.presence_map, presence_map_size, 0), 0u);
    EXPECT_EQ(count_not(spectrum.sample_store, store_bytes, 0), 0u) << "the whole store, past 64 KB too";
    EXPECT_EQ(spectrum.current_number, -1) << "the number is the run's to clear";
    EXPECT_EQ(spectrum.store_paragraphs, paragraphs);
    EXPECT_GE(paragraphs, 32640) << "the default store holds the largest range";
}

TEST_F(SpectrumRecordTest, LaterResetsClearWhatTheFramesStored)
{
    reserve_sample_store();
    const uint32_t store_bytes = uint32_t(spectrum.store_paragraphs) * 16;
    uint8_t samples[128];
    memset(samples, 0xA5, sizeof samples);
    // Each file's chunks at the store's two ends and one in between (past 64 KB), over
    // three files: every reset must leave nothing of the file before.
    const uint32_t places[] = {0, 70000, store_bytes - 128};
    for (int file = 0; file < 3; ++file) {
        reset_spectrum();
        ASSERT_EQ(count_not(spectrum.sample_store, store_bytes, 0), 0u) << "file " << file;
        store_samples(places[file], samples, 128);
        if (file == 2) store_samples(16, samples, 128);
    }
    reset_spectrum();
    EXPECT_EQ(count_not(spectrum.sample_store, store_bytes, 0), 0u);
}

TEST_F(SpectrumRecordTest, ResetLeavesTheNumberAlone)
{
    spectrum.current_number = 5;
    reset_spectrum();
    EXPECT_EQ(spectrum.current_number, 5);
}

TEST_F(SpectrumRecordTest, SmallStoreIsClearedWithinItsSize)
{
    // One paragraph: the arena holds exactly 16 bytes, so a clear past them would be caught.
    machine.free_paragraphs = 3;
    reserve_sample_store();
    memset(spectrum.sample_store, 0x55, 16);
    reset_spectrum();
    EXPECT_EQ(count_not(spectrum.sample_store, 16, 0), 0u);
}

TEST_F(SpectrumRecordTest, Layout)
{
    EXPECT_EQ(sizeof spectrum.header_block, 258u);
    EXPECT_EQ(sizeof spectrum.presence_map, 512u);
    EXPECT_EQ(first_block_paragraph, 0x4000);
}

}  // namespace
