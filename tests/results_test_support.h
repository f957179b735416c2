// Fixture of the results tests: runs in the scratch directory (so short relative names
// keep the prompt line from wrapping, and "spectrum.log"/"picture.log" land there), with
// the sample store reserved and the spectrum record emptied for one capture file.
#pragma once
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/working_path.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"
#include "spectrum/spectrum_record.h"
#include "test_support.h"

class ResultsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        ASSERT_EQ(chdir(scratch.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(saved_cwd), 0);
        ProgramTest::TearDown();
    }

    // Reserves the store (free_paragraphs 0: the machine's default) and sets the range.
    static void prepare_spectrum(uint16_t first_block, uint16_t end_block, uint16_t free_paragraphs = 0)
    {
        if (free_paragraphs) machine.free_paragraphs = free_paragraphs;
        reserve_sample_store();
        reset_spectrum();
        spectrum.current_number = 3;
        spectrum.first_block = first_block;
        spectrum.end_block = end_block;
        spectrum.header_block[256] = uint8_t(first_block);
        spectrum.header_block[257] = uint8_t(end_block);
    }

    // Marks slot `slot` present and fills its 128 samples: the first `split` with `low`,
    // the rest with `high`.
    static void put_chunk(uint32_t slot, uint8_t low, uint8_t high = 0, int split = 128)
    {
        spectrum.presence_map[slot / 8] = uint8_t(spectrum.presence_map[slot / 8] | (1u << (slot % 8)));
        uint8_t* at = spectrum.sample_store + slot * 128;
        memset(at, low, size_t(split));
        memset(at + split, high, size_t(128 - split));
    }

    static void name_spectrum_file(const char* capture_name)
    {
        set_working_path(capture_name);
        set_extension(".sx%x", spectrum.current_number);
    }

    char saved_cwd[PATH_MAX] = {};
};
