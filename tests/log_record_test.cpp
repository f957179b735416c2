// The log record: its six pieces for the header cases, the append of a second record,
// the "picture.log" fallback, and the record of a spectrum the user declines to save.
#include <sys/stat.h>

#include "common/settings.h"
#include "pc/dos/keyboard.h"
#include "results/log_record.h"
#include "results/spectrum_file.h"
#include "results/statistics.h"
#include "results_test_support.h"

namespace {

const std::string statistics_line = "average  15.00  stddev =  5.00  percent complete =   6.25";

}  // namespace

class LogRecordTest : public ResultsTest {
protected:
    void SetUp() override
    {
        ResultsTest::SetUp();
        prepare_spectrum(0, 1);
        put_chunk(0, 10, 20, 64);
        settings.log_enabled = true;
        name_spectrum_file("pass1.raw");
        spectrum.current_number = 10;
        set_extension(".sx%x", 10);
    }
};

TEST_F(LogRecordTest, PiecesForEachKindOfHeader)
{
    const std::string long_text(260, 'H');
    struct Case {
        const char* name;
        std::string header;  // written zero-terminated into the header block; empty: none
        std::string piece_5;
    };
    const Case cases[] = {
        {"no header frame", "", "header not found"},
        {"one-line header", "SPECT 10 orbit 4711", "SPECT 10 orbit 4711"},
        {"header with its own line ends", "first\r\nsecond\r\n", "first\r\nsecond\r\n"},
        // Bytes 249 and 250 become CR LF and 251 the end, so the record ends in an empty line.
        {"header of 251 characters", long_text.substr(0, 251), long_text.substr(0, 249) + "\r\n"},
        {"header of 249 characters", long_text.substr(0, 249), long_text.substr(0, 249) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("spectrum.log");
        memset(spectrum.header_block, 0x01, 256);
        if (!c.header.empty()) {
            memcpy(spectrum.header_block, c.header.data(), c.header.size());
            if (c.header.size() < 251) spectrum.header_block[c.header.size()] = 0;
        }
        ASSERT_EQ(compute_statistics(), 1);
        EXPECT_EQ(read_file("spectrum.log"), "pass1.sxa\r\n" + statistics_line + "\r\n" + c.piece_5 + "\r\n");
    }
}

TEST_F(LogRecordTest, SecondSpectrumAppendsASecondRecord)
{
    ASSERT_EQ(compute_statistics(), 1);
    put_chunk(1, 10, 20, 64);
    set_extension(".sx%x", 11);
    ASSERT_EQ(compute_statistics(), 1);
    const std::string second = "average  15.00  stddev =  5.00  percent complete =  12.50";
    EXPECT_EQ(read_file("spectrum.log"), "pass1.sxa\r\n" + statistics_line + "\r\nheader not found\r\n" +
                                             "pass1.sxb\r\n" + second + "\r\nheader not found\r\n");
    EXPECT_FALSE(file_exists("picture.log"));
}

TEST_F(LogRecordTest, FallsBackToPictureLog)
{
    struct Case {
        const char* name;
        std::string log_name;
    };
    const Case cases[] = {
        {"log name in a missing directory", "missing/spectra.log"},
        {"empty log name", ""},
        {"directory in the way", "adir"},
    };
    mkdir("adir", 0777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("picture.log");
        settings.log_name = c.log_name;
        ASSERT_EQ(compute_statistics(), 1);
        EXPECT_EQ(read_file("picture.log"), "pass1.sxa\r\n" + statistics_line + "\r\nheader not found\r\n");
        EXPECT_FALSE(file_exists("missing"));
        EXPECT_FALSE(file_exists("spectrum.log"));
    }
}

TEST_F(LogRecordTest, NoLogWhenLoggingIsOff)
{
    settings.log_enabled = false;
    ASSERT_EQ(compute_statistics(), 1);
    EXPECT_FALSE(file_exists("spectrum.log"));
    EXPECT_FALSE(file_exists("picture.log"));
}

// The record is written with the statistics, before the save question, so a declined
// spectrum is logged under the name it would have had.
TEST_F(LogRecordTest, DeclinedSpectrumIsLoggedUnderItsFileName)
{
    keyboard_push_text("n\r");
    EXPECT_EQ(save_spectrum(), 0);
    EXPECT_FALSE(file_exists("pass1.sxa"));
    EXPECT_EQ(read_file("spectrum.log"), "pass1.sxa\r\n" + statistics_line + "\r\nheader not found\r\n");
}
