// The log record: its six pieces for the header cases, the append of a second record,
// the "picture.log" fallback, the record of a spectrum the user declines to save, and a
// record that cannot be written.
#include <sys/stat.h>

#include "common/lost_results.h"
#include "common/settings.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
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

// A record that does not reach the log whole is told on standard error, once, naming the
// log (and the fallback it tried), while the screen stays silent as before. Faults caught:
// a full disk or a failing device leaving the log empty or cut with the run's status 0.
TEST_F(LogRecordTest, RecordThatCannotBeWrittenIsTold)
{
    struct Case {
        const char* name;
        std::string log_name;
        DosOperation operation;
        const char* path_part;
        int error;
        int count;
        int action;              // the critical-error answer: 0 ignore, 1 retry, 3 fail
        std::string expected_stderr;
    };
    const Case cases[] = {
        {"full disk", "spectrum.log", DosOperation::write, ".log", ENOSPC, 0, 3,
         "orbiplot: cannot write spectrum.log: No space left on device\n"},
        {"write fault ignored", "spectrum.log", DosOperation::write, ".log", EIO, 1, 0,
         "orbiplot: cannot write spectrum.log: Input/output error\n"},
        {"write fault retried", "spectrum.log", DosOperation::write, ".log", EIO, 1, 1, ""},
        {"neither log opens", "missing/spectra.log", DosOperation::open_append, "picture", EROFS, 0, 3,
         "orbiplot: cannot write missing/spectra.log (No such file or directory) or picture.log: Read-only file system\n"},
        {"empty name, picture.log does not open", "", DosOperation::open_append, "picture", EROFS, 0, 3,
         "orbiplot: cannot write picture.log: Read-only file system\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("spectrum.log");
        reset_dos_critical();
        reset_lost_results();
        stderr_text.clear();
        static int action;
        action = c.action;
        dos_set_critical_error_vector([](uint16_t, uint16_t, const uint8_t*) { return action; });
        dos_inject_fault(c.operation, c.path_part, c.error, c.count);
        settings.log_name = c.log_name;

        ASSERT_EQ(compute_statistics(), 1);
        EXPECT_EQ(stderr_text, c.expected_stderr);
        EXPECT_EQ(lost_result_count(), c.expected_stderr.empty() ? 0 : 1);
        if (c.expected_stderr.empty()) {
            EXPECT_EQ(read_file("spectrum.log"), "pass1.sxa\r\n" + statistics_line + "\r\nheader not found\r\n");
        }
        EXPECT_EQ(dos_open_handle_count(), 0);
    }
}
