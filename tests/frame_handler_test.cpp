// The spectrometer frame handler, called directly with frames in a window-like view:
// number and range adoption, header text, bounds of the range and of the store, the plot
// limit at paragraph offset 312, and frames of other numbers sent to side files.
#include "capture_fixture.h"
#include "pc/machine.h"

namespace {

// The number travels in the destination SSID, where the handler finds it. The samples repeat fill,
// fill + 1, fill + 2, so a copy shifted by one byte does not compare equal.
SynthFrame data_frame(int number, uint16_t address, int first, int end, uint8_t fill)
{
    uint8_t samples[128];
    for (int k = 0; k < 128; ++k) samples[k] = uint8_t(fill + k % 3);
    SynthFrame f;
    f.destination_ssid = number;
    f.information = synth_data_information(address, first, end, samples);
    return f;
}

// Must keep the same formula as data_frame, or stored chunks no longer match.
std::string samples_of(uint8_t fill)
{
    std::string s(128, '\0');
    for (int k = 0; k < 128; ++k) s[size_t(k)] = char(fill + k % 3);
    return s;
}

class FrameHandler : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        reserve_sample_store();
        start_file();
    }
    void start_file()
    {
        // With -1 no number has been taken yet, so the next frame fixes it. Tests call start_file
        // again between cases to drop the number, range and chunks of the case before.
        spectrum.current_number = -1;
        reset_spectrum();
        set_working_path(scratch_file("cap.raw").c_str());
    }
    static int handle(const SynthFrame& f)
    {
        Window w(synth_frame_body(f));
        return handle_spect_frame(w.view);
    }
};

TEST_F(FrameHandler, FirstFrameFixesTheNumberWhateverBecomesOfIt)
{
    SynthFrame ignored_kind = data_frame(6, 0x4001, 0, 4, 1);  // low bits of byte 0 set, not a header
    SynthFrame refused = data_frame(7, 0x3FF8, 0, 4, 1);      // below the range it brings
    struct Case {
        const char* name;
        SynthFrame frame;
        int number;
    };
    // The refused frame must stay last, since the checks after the loop read the range it left.
    // Its address 0x3FF8 is 8 below 0x4000, the low bound of blocks 0 to 4.
    const Case cases[] = {
        {"header frame", synth_header_frame(4, 0, 4), 4},
        {"frame of an ignored kind", ignored_kind, 6},
        {"refused data frame", refused, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_file();
        EXPECT_EQ(handle(c.frame), 0);
        EXPECT_EQ(spectrum.current_number, c.number);
    }
    EXPECT_EQ(spectrum.first_block, 0) << "the refused frame still fixed its range";
    EXPECT_EQ(spectrum.end_block, 4);
}

TEST_F(FrameHandler, HeaderFramesShowTheirTextAndAreNotCounted)
{
    EXPECT_EQ(handle(synth_header_frame(3, 0, 4)), 0);
    std::string text = synth_header_information(3, 0, 4).substr(2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spectrum.header_block), text.size()), text);
    EXPECT_EQ(spectrum.header_block[251], 0);
    EXPECT_EQ(screen_row(14).substr(0, 20), text.substr(0, 20));

    SynthFrame second = synth_header_frame(3, 0, 4);
    // The text has 14 + 300 characters, more than the 251 shown, so the cut and the closing 0 are
    // put to the test. The CR LF in front is dropped.
    second.information = "\r\nSpectral text " + std::string(300, 'x');
    EXPECT_EQ(handle(second), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spectrum.header_block), 251),
              second.information.substr(2, 251));
    EXPECT_EQ(spectrum.header_block[251], 0) << "the shown text ends after 251 characters";
    EXPECT_EQ(screen_row(14).substr(0, 16), "Spectral text xx");
    EXPECT_EQ(spectrum.header_block[256], 0x01) << "a header frame adopts no range";
}

TEST_F(FrameHandler, RangeAdoptionAndRefusal)
{
    // A block is 128 paragraphs and a chunk 8, so blocks 2 to 5 run from 0x4100 up to 0x4280.
    // Bytes 256 and 257 of header_block take the two block numbers.
    EXPECT_EQ(handle(data_frame(3, synth_chunk_address(2, 0), 2, 5, 10)), 1);
    EXPECT_EQ(spectrum.first_block, 2);
    EXPECT_EQ(spectrum.end_block, 5);
    EXPECT_EQ(spectrum.low_bound, 0x4000 + 2 * 128);
    EXPECT_EQ(spectrum.high_bound, 0x4000 + 5 * 128);
    EXPECT_EQ(spectrum.header_block[256], 2);
    EXPECT_EQ(spectrum.header_block[257], 5);

    // Address 0x4108 lies inside the adopted range, so the differing block numbers alone cause
    // both refusals.
    EXPECT_EQ(handle(data_frame(3, synth_chunk_address(2, 1), 2, 6, 20)), 0) << "another end block";
    EXPECT_EQ(handle(data_frame(3, synth_chunk_address(2, 1), 1, 5, 20)), 0) << "another first block";
    EXPECT_FALSE(present(1));
    EXPECT_EQ(stored_chunk(1), std::string(128, '\0'));
    EXPECT_EQ(spectrum.header_block[257], 5);
}

TEST_F(FrameHandler, EmptyOrInvertedRangesAreAdoptedAndLeaveTheRangeUnset)
{
    SynthFrame not_ui = data_frame(3, synth_chunk_address(0, 0), 0, 4, 1);
    // The decoder refuses this PID, but the handler still takes the range from the cleared buffer.
    not_ui.pid = 0xCF;
    EXPECT_EQ(handle(not_ui), 0) << "decodes to zeros: address 0, blocks 0 to 0";
    EXPECT_EQ(spectrum.header_block[256], 0);
    EXPECT_EQ(spectrum.header_block[257], 0);

    // A range whose end is not above its start must not stay in force, or the next frame, with
    // blocks 1 to 3, would be refused as a mismatch.
    EXPECT_EQ(handle(data_frame(3, synth_chunk_address(9, 0), 9, 3, 1)), 0);
    EXPECT_EQ(spectrum.first_block, 9);
    EXPECT_EQ(spectrum.end_block, 3);

    EXPECT_EQ(handle(data_frame(3, synth_chunk_address(1, 2), 1, 3, 7)), 1) << "the next frame adopts its range";
    EXPECT_EQ(spectrum.first_block, 1);
    EXPECT_EQ(spectrum.end_block, 3);
    EXPECT_TRUE(present(2));
}

TEST_F(FrameHandler, AddressBounds)
{
    // Blocks 2 to 4 span 0x4100 to 0x4200 with the upper bound excluded. The last chunk starts at
    // 0x41F8, and (0x41F8 - 0x4100) / 8 is 31.
    const uint16_t low = 0x4000 + 2 * 128, high = 0x4000 + 4 * 128;
    struct Case {
        const char* name;
        uint16_t address;
        int counted;
        int chunk;
    };
    const Case cases[] = {
        {"low_bound", low, 1, 0},
        {"high_bound - 8", uint16_t(high - 8), 1, 31},
        {"below low_bound", uint16_t(low - 8), 0, -1},
        {"high_bound", high, 0, -1},
        {"far beyond", 0xFFF8, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_file();
        EXPECT_EQ(handle(data_frame(3, c.address, 2, 4, 40)), c.counted);
        std::vector<int> expected;
        if (c.chunk >= 0) expected.push_back(c.chunk);
        EXPECT_EQ(present_chunks(), expected);
        if (c.chunk >= 0) {
            EXPECT_EQ(stored_chunk(c.chunk), samples_of(40));
        }
    }
}

TEST_F(FrameHandler, ChunksAtOffset312ArePlottedAndBeyondOnlyStored)
{
    struct Case {
        uint16_t offset_paragraphs;
        bool plotted;
    };
    // A paragraph holds 16 samples. Offset 312 is chunk 39 with channels 4992 to 5119; offset 320
    // would begin at channel 5120 and is stored and counted but not plotted. Offset 1016 is the
    // last chunk of 8 blocks.
    const Case cases[] = {{0, true}, {8, true}, {312, true}, {320, false}, {1016, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset_paragraphs);
        plot_calls.clear();
        EXPECT_EQ(handle(data_frame(3, uint16_t(0x4000 + c.offset_paragraphs), 0, 8, 50)), 1);
        ASSERT_EQ(plot_calls.size(), c.plotted ? 1u : 0u);
        if (c.plotted) {
            EXPECT_EQ(plot_calls[0].first_channel, 16 * c.offset_paragraphs);
            EXPECT_EQ(plot_calls[0].first_sample, 50);
        }
        EXPECT_TRUE(present(c.offset_paragraphs / 8));
        EXPECT_EQ(stored_chunk(c.offset_paragraphs / 8), samples_of(50));
    }
}

TEST_F(FrameHandler, RepeatedFramesAreStoredPlottedAndCountedAgain)
{
    EXPECT_EQ(handle(data_frame(3, 0x4010, 0, 4, 60)), 1);
    EXPECT_EQ(handle(data_frame(3, 0x4010, 0, 4, 70)), 1);
    EXPECT_EQ(plot_calls.size(), 2u);
    EXPECT_EQ(stored_chunk(2), samples_of(70));

    SynthFrame short_field = data_frame(3, 0x4010, 0, 4, 80);
    // Leaves the four leading bytes and 100 of the 128 samples. The missing 28 are stored as the
    // decoder's zeros, not kept from the frame before.
    short_field.information.resize(4 + 100);
    EXPECT_EQ(handle(short_field), 1);
    EXPECT_EQ(stored_chunk(2), samples_of(80).substr(0, 100) + std::string(28, '\0'));
}

TEST_F(FrameHandler, StoreSmallerThanTheRange)
{
    // DOS memory gives out one area at a time, so the store reserved in SetUp has to go before a
    // smaller one can be had.
    dos_release(spectrum.store_address.segment);
    machine.free_paragraphs = 100 + 2;  // the run driver keeps two paragraphs free
    reserve_sample_store();
    ASSERT_EQ(spectrum.store_paragraphs, 100);
    start_file();
    // The whole chunk has to fit: 88 + 8 is 96, within the 100 paragraphs, while 96 + 8 is 104 and
    // is refused although it starts inside.
    EXPECT_EQ(handle(data_frame(3, 0x4000 + 88, 0, 4, 90)), 1) << "paragraphs 88 to 95 lie in the store";
    EXPECT_EQ(handle(data_frame(3, 0x4000 + 96, 0, 4, 90)), 0) << "paragraphs 96 to 103 reach behind it";
    EXPECT_EQ(handle(data_frame(3, 0x4000 + 200, 0, 4, 90)), 0);
    EXPECT_EQ(present_chunks(), std::vector<int>{11});
    EXPECT_EQ(plot_calls.size(), 1u);
}

TEST_F(FrameHandler, OtherNumbersGoToTheirSideFileAndCount)
{
    EXPECT_EQ(handle(data_frame(3, 0x4000, 0, 4, 1)), 1);
    // Its address would be chunk 1 of number 3's range; the other number alone keeps it out of the
    // store.
    SynthFrame five = data_frame(5, 0x4008, 0, 4, 2);
    SynthFrame ten = synth_header_frame(10, 0, 4);
    EXPECT_EQ(handle(five), 1);
    EXPECT_EQ(handle(ten), 1) << "a written frame counts whatever its kind";
    EXPECT_EQ(handle(five), 1);
    // The last letter of the name is the number as a hex digit, so 10 gives a. Frames are
    // appended: the second 5 joins the first although a 10 came between.
    EXPECT_EQ(read_file(scratch_file("cap.sp5")), synth_kiss_frame(five) + synth_kiss_frame(five));
    EXPECT_EQ(read_file(scratch_file("cap.spa")), synth_kiss_frame(ten));
    EXPECT_EQ(present_chunks(), std::vector<int>{0});
    EXPECT_EQ(spectrum.header_block[0], 0x01) << "the header of another number is not shown";
}

}  // namespace
