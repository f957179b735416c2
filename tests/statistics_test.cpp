// The statistics: figures, header bytes and status line over a table of spectra; the
// no-pixels report; the 1315-slot boundary below which the figures must equal those of
// plain 32-bit arithmetic, and above which they must stay exact.
#include <functional>
#include <random>

#include "common/settings.h"
#include "results/statistics.h"
#include "results_test_support.h"

namespace {

// All three are hundredths, so 15.00 is held as 1500, and the largest average, 25500 for samples
// of 255, fits 16 bits. The tables below fill the struct by position: average, stddev, complete.
struct Figures {
    uint16_t average_x100;
    uint16_t stddev_x100;
    uint16_t complete_x100;
};

// The statistics as 32-bit arithmetic gives them, straight from the definitions.
Figures reference_32_bit(uint32_t slot_count)
{
    uint32_t n = 0, s = 0, q = 0, quarter = 0;
    for (uint32_t i = 0; i < slot_count; ++i) {
        if (!((spectrum.presence_map[i / 8] >> (i % 8)) & 1)) continue;
        for (uint32_t j = 0; j < 128; ++j) {
            uint32_t b = spectrum.sample_store[i * 128 + j];
            s += b;
            q += b * b;
        }
        // The squares of 1315 full slots add up to more than 32 bits hold, so after each slot
        // whole quarters move to quarter and the remainder of 0 to 3 stays in q. The true sum is 4
        // x quarter + q throughout.
        ++n;
        quarter += q >> 2;
        q &= 3;
    }
    // Both divisors are 0 when no slot is marked, so a caller must have at least one present
    // chunk. d is a quarter of count, to match the sum kept in quarters.
    uint32_t count = n * 128, d = n * 32;
    // With 1315 slots of 255, s x 100 is 4,292,160,000, just below 2^32; one slot more gives
    // 4,295,424,000 and would wrap.
    uint16_t average = uint16_t(s * 100 / count);
    // The mean square times 10000, split into quotient and remainder because quarter * 10000 would
    // overflow. For 64 x 10 and 64 x 20: quarter 8000, d 32, m 2,500,000; less 1500 squared that
    // leaves 250,000, whose root is 500.
    uint32_t m = (quarter / d) * 10000 + ((quarter % d) * 10000) / d;
    int32_t v = int32_t(m - uint32_t(average) * average);
    uint32_t root = 0;
    // Integer square root rounded down, tried bit by bit from bit 15. A negative v, which the
    // rounding of m can cause, clears every bit and gives 0.
    for (uint32_t b = 0x8000; b; b >>= 1) {
        root |= b;
        if (v < 0 || root * root > uint32_t(v)) root &= ~b;
    }
    return {average, uint16_t(root), uint16_t(n * 10000 / slot_count)};
}

}  // namespace

class StatisticsTest : public ResultsTest {};

TEST_F(StatisticsTest, FiguresHeaderBytesAndStatusLine)
{
    struct Case {
        const char* name;
        uint16_t first_block, end_block;
        std::function<void()> fill;
        Figures figures;
        uint8_t bytes[3];  // header bytes 253 to 255
        const char* line;
    };
    const Case cases[] = {
        {"64x10 and 64x20 in one of 16 slots", 7, 8, [] { put_chunk(0, 10, 20, 64); }, {1500, 500, 625}, {15, 5, 6},
         "average  15.00  stddev =  5.00  percent complete =   6.25"},
        {"all 16 slots at 255", 0, 1, [] { for (uint32_t i = 0; i < 16; ++i) put_chunk(i, 255); },
         {25500, 0, 10000}, {255, 0, 100}, "average 255.00  stddev =  0.00  percent complete = 100.00"},
        {"half 0 and half 255 widens stddev", 0, 1,
         [] { for (uint32_t i = 0; i < 4; ++i) put_chunk(i * 3, 0, 255, 64); },
         {12750, 12750, 2500}, {128, 128, 25}, "average 127.50  stddev = 127.50  percent complete =  25.00"},
        {"512 chunks of 100", 0, 32, [] { for (uint32_t i = 0; i < 512; ++i) put_chunk(i, 100); },
         {10000, 0, 10000}, {100, 0, 100}, "average 100.00  stddev =  0.00  percent complete = 100.00"},
        // Fault caught: reading presence bits past slot_count would add the 255s of slot 16.
        {"bits beyond the slot count ignored", 0, 1, [] { put_chunk(0, 10); put_chunk(16, 255); put_chunk(40, 255); },
         {1000, 0, 625}, {10, 0, 6}, "average  10.00  stddev =  0.00  percent complete =   6.25"},
        // Two 1s among 0s: mean 1 (rounded down), mean square 0, so the variance is -1.
        {"negative variance gives stddev 0", 0, 1,
         [] { put_chunk(5, 0); spectrum.sample_store[5 * 128 + 3] = 1; spectrum.sample_store[5 * 128 + 90] = 1; },
         {1, 0, 625}, {0, 0, 6}, "average   0.01  stddev =  0.00  percent complete =   6.25"},
    };
    // Each case starts from a fresh program state, so chunks, header and screen of the case before
    // cannot make up for something compute_statistics failed to write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        prepare_spectrum(c.first_block, c.end_block);
        c.fill();
        ASSERT_EQ(compute_statistics(), 1);
        EXPECT_EQ(average_x100, c.figures.average_x100);
        EXPECT_EQ(stddev_x100, c.figures.stddev_x100);
        EXPECT_EQ(complete_x100, c.figures.complete_x100);
        const uint8_t* h = spectrum.header_block;
        // Bytes 249 to 252 are carriage return, line feed, NUL and 1Ah. The three figures follow,
        // rounded to whole numbers: 12750 becomes 128 and 625 becomes 6.
        EXPECT_EQ(h[249], 0x0D);
        EXPECT_EQ(h[250], 0x0A);
        EXPECT_EQ(h[251], 0x00);
        EXPECT_EQ(h[252], 0x1A);
        EXPECT_EQ(h[253], c.bytes[0]);
        EXPECT_EQ(h[254], c.bytes[1]);
        EXPECT_EQ(h[255], c.bytes[2]);
        EXPECT_EQ(h[256], c.first_block);  // the block range is not touched
        // The byte in front of the four still holds the 01h fill, so the statistics begin to write
        // at 249.
        EXPECT_EQ(h[248], 0x01);
        std::string line = c.line;
        EXPECT_EQ(reinterpret_cast<const char*>(work_buffer), line);
        EXPECT_EQ(screen_row(24), line + std::string(80 - line.size(), ' '));
        EXPECT_EQ(video.cursor_row, 24);
        EXPECT_EQ(video.cursor_column, int(line.size()));
    }
}

TEST_F(StatisticsTest, NoPresentSlotLeavesEverythingAsItWas)
{
    struct Case {
        const char* name;
        uint16_t first_block, end_block;
    };
    const Case cases[] = {
        {"no bit set", 2, 6},
        {"empty range", 4, 4},
        {"inverted range", 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        prepare_spectrum(c.first_block, c.end_block);
        if (c.end_block <= c.first_block) put_chunk(0, 50);  // a bit, but no slot to hold it
        settings.log_enabled = true;
        settings.log_name = "spectrum.log";
        // Recognisable old values: the run must return 0 with these and the header still in place,
        // though the message does reach the screen.
        average_x100 = 1234;
        memcpy(work_buffer, "before", 7);
        uint8_t header_before[header_block_size];
        memcpy(header_before, spectrum.header_block, sizeof header_before);

        EXPECT_EQ(compute_statistics(), 0);
        std::string message = "Shouldn't happen -- No pixels in spectrum!";
        EXPECT_EQ(screen_row(24).substr(0, message.size()), message);
        EXPECT_EQ(memcmp(header_before, spectrum.header_block, sizeof header_before), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(work_buffer), "before");
        EXPECT_EQ(average_x100, 1234);
        // Logging is switched on above, so the absent files show that the function returned before
        // any log record.
        EXPECT_FALSE(file_exists("spectrum.log"));
        EXPECT_FALSE(file_exists("picture.log"));
    }
}

// Up to 1315 present slots every intermediate fits 32 bits, and the figures must be
// exactly those of 32-bit arithmetic; 4080 slots of 255 would overflow S x 100 in 32 bits.
TEST_F(StatisticsTest, LargeSpectraAroundThe32BitLimit)
{
    struct Case {
        const char* name;
        uint32_t present;   // slots marked, from slot 0 with a stride
        uint32_t stride;
        int samples;        // -1: random 180 to 255; else this value; 256: half 0, half 255
        bool compare_32_bit;
        Figures exact;
    };
    // The exact figures of the random rows are placeholders that no check reads, as their samples
    // are not known beforehand. The strides keep every slot inside the 4080 of the range: 1314 x 3
    // is 3942 and 199 x 17 is 3383.
    const Case cases[] = {
        {"1315 slots of 255", 1315, 1, 255, true, {25500, 0, 3223}},
        {"1315 random high slots", 1315, 3, -1, true, {0, 0, 0}},
        {"200 scattered random slots", 200, 17, -1, true, {0, 0, 0}},
        {"4080 slots of 255", 4080, 1, 255, false, {25500, 0, 10000}},
        {"4080 slots of half 0, half 255", 4080, 1, 256, false, {12750, 12750, 10000}},
    };
    std::mt19937 random(1315);
    std::uniform_int_distribution<int> high(180, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        prepare_spectrum(0, 255);
        for (uint32_t k = 0; k < c.present; ++k) {
            uint32_t slot = k * c.stride;
            if (c.samples == 256) put_chunk(slot, 0, 255, 64);
            else put_chunk(slot, uint8_t(c.samples < 0 ? 0 : c.samples));
            // put_chunk marks the slot first; its zero samples are then replaced by random ones.
            // High values bring the sums close to the 32-bit limit.
            if (c.samples < 0)
                for (int j = 0; j < 128; ++j) spectrum.sample_store[slot * 128 + uint32_t(j)] = uint8_t(high(random));
        }
        ASSERT_EQ(compute_statistics(), 1);
        Figures expected = c.compare_32_bit ? reference_32_bit(4080) : c.exact;
        // For a fixed sample value the reference itself is checked against figures worked out by
        // hand: 1315 of 4080 slots are 32.23 percent.
        if (c.compare_32_bit && c.samples >= 0) {
            EXPECT_EQ(expected.average_x100, c.exact.average_x100);
            EXPECT_EQ(expected.complete_x100, c.exact.complete_x100);
        }
        EXPECT_EQ(average_x100, expected.average_x100);
        EXPECT_EQ(stddev_x100, expected.stddev_x100);
        EXPECT_EQ(complete_x100, expected.complete_x100);
    }
}
