// The run: the per-file cycle, names that cannot be opened, the notice and its key wait,
// the sample store with its failure path, and the end of the run.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/keyboard.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"
#include "spectrum/spectrum_record.h"
#include "test_support.h"

namespace {

const char* const banner = "orbiplot version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.\n";

int run_words(const std::vector<std::string>& words)
{
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return run(int(argv.size()), argv.data());
}

// A key source that types one batch of keys each time the program waits for a key, and
// notes where the BIOS cursor stood when it was asked.
struct TypedLater {
    std::vector<std::vector<uint8_t>> batches;
    size_t given = 0;
    int wait_row = -1;
    int wait_column = -1;
};
TypedLater typed;

int typed_later_source(bool wait)
{
    if (!wait) return typed.given < typed.batches.size() ? 1 : 0;
    if (typed.given == typed.batches.size()) return 0;
    typed.wait_row = video.cursor_row;
    typed.wait_column = video.cursor_column;
    const std::vector<uint8_t>& b = typed.batches[typed.given++];
    keyboard_push(b.data(), b.size());
    return 1;
}

// Works inside the scratch directory: capture names must be relative, since an absolute
// name in front would be taken as an option (/tmp/... is /t).
class RunDriverTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        typed = TypedLater{};
        old_directory = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
        write_file(empty_capture, "");
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_directory);
        ProgramTest::TearDown();
    }
    std::filesystem::path old_directory;
    const std::string empty_capture = "./empty.raw";
};

TEST_F(RunDriverTest, NamesThatCannotBeOpenedFollowOnOneLine)
{
    std::string too_long = "./" + std::string(5000, 'n') + ".raw";
    EXPECT_EQ(run_words({"orbiplot", "./missing-a.raw", too_long, "./missing/b.raw"}), 0);
    EXPECT_EQ(stdout_text, "could not open file ./missing-a.raw" + ("could not open file " + too_long) +
                               "could not open file ./missing/b.raw" + banner);
    EXPECT_EQ(dos_open_handle_count(), 0);
}

TEST_F(RunDriverTest, NameTooLongForTheWorkingPathIsSkippedThenTheNextIsProcessed)
{
    // A name that the host could open through "./" repeated is still refused whole when
    // no extension could be written behind it; the next name is processed as usual.
    std::string too_long;
    while (too_long.size() < 4200) too_long += "./";
    too_long += "empty.raw";
    settings.batch_level = 1;
    reserve_sample_store();
    process_capture_file(too_long.c_str());
    EXPECT_EQ(stdout_text, "could not open file " + too_long);
    EXPECT_EQ(dos_open_handle_count(), 0);
    process_capture_file(empty_capture.c_str());
    std::string processing = "processing SPECT packets from " + empty_capture;
    EXPECT_EQ(screen_row(24).substr(0, processing.size()), processing);
}

TEST_F(RunDriverTest, FileWithoutFramesShowsTheNoticeAndWaitsForAPlainKey)
{
    // Keys typed before the notice are drained; a cursor key then does not end the wait;
    // the next ordinary key does.
    keyboard_push_text("yy\r");
    typed.batches = {{0, 72}, {'k'}};
    keyboard_attach_source(typed_later_source);
    settings.adapter_selector = 2;
    reserve_sample_store();
    process_capture_file(empty_capture.c_str());
    EXPECT_EQ(typed.given, 2u) << "the wait must go on after the cursor key";
    EXPECT_EQ(keyboard_queued(), 0u);
    EXPECT_EQ(typed.wait_row, 23);
    EXPECT_EQ(typed.wait_column, 42);
    std::string notice = "no SPECT packets found in file " + empty_capture;
    EXPECT_EQ(screen_row(24).substr(0, notice.size()), notice);
    EXPECT_EQ(screen_row(23).substr(30, 12), "press a key ");
    EXPECT_EQ(stdout_text, "");
    EXPECT_EQ(dos_open_handle_count(), 0);
}

TEST_F(RunDriverTest, BatchModeShowsNoNoticeAndWaitsForNothing)
{
    typed.batches = {{'k'}};
    keyboard_attach_source(typed_later_source);
    settings.batch_level = 1;
    settings.adapter_selector = 2;
    reserve_sample_store();
    process_capture_file(empty_capture.c_str());
    EXPECT_EQ(typed.given, 0u);
    std::string processing = "processing SPECT packets from " + empty_capture;
    EXPECT_EQ(screen_row(24).substr(0, processing.size()), processing);
    EXPECT_EQ(screen_row(23).substr(30, 11), std::string(11, ' '));
}

TEST_F(RunDriverTest, EndOfInputEndsTheNoticeWait)
{
    // No key source at all: the wait meets the end of input and the run goes on.
    EXPECT_EQ(run_words({"orbiplot", "/t", empty_capture, empty_capture}), 0);
    EXPECT_EQ(stdout_text, banner);
}

TEST_F(RunDriverTest, EveryFileIsClosedAndTheRunEndsOnATextScreen)
{
    // The default selector becomes VGA for the first file; the end restores mode 3.
    EXPECT_EQ(run_words({"orbiplot", "/b", empty_capture, "./absent.raw", empty_capture}), 0);
    EXPECT_EQ(stdout_text, std::string("could not open file ./absent.raw") + banner);
    EXPECT_EQ(settings.adapter_selector, 7);
    EXPECT_EQ(video.mode, 3);
    EXPECT_EQ(spectrum.current_number, -1);
    EXPECT_EQ(spectrum.sample_store, nullptr) << "the store is released at the end";
    EXPECT_EQ(dos_open_handle_count(), 0);
}

TEST_F(RunDriverTest, HerculesReturnsToTextAfterEveryFile)
{
    machine.adapter = AdapterKind::hercules;
    reset_video();
    EXPECT_EQ(run_words({"orbiplot", "/h", "/b", empty_capture, empty_capture}), 0);
    EXPECT_EQ(hercules_active, 0);
    EXPECT_EQ(stdout_text, banner);
}

TEST_F(RunDriverTest, StoreIsTheLargestBlockLessTwoAndZeroFilled)
{
    EXPECT_EQ(largest_free_block(), machine.free_paragraphs);
    reserve_sample_store();
    ASSERT_NE(spectrum.sample_store, nullptr);
    EXPECT_EQ(spectrum.store_paragraphs, machine.free_paragraphs - 2);
    // Fresh DOS memory is not zero (the arena starts as CCh): every byte must be cleared.
    size_t bytes = size_t(spectrum.store_paragraphs) * 16;
    size_t non_zero = 0;
    for (size_t i = 0; i < bytes; ++i) non_zero += spectrum.sample_store[i] != 0;
    EXPECT_EQ(non_zero, 0u);
    EXPECT_EQ(largest_free_block(), 0) << "the one block is taken";
}

TEST_F(RunDriverTest, SmallestStoreThatCanBeReserved)
{
    machine.free_paragraphs = 3;
    reserve_sample_store();
    EXPECT_EQ(spectrum.store_paragraphs, 1);
    EXPECT_EQ(spectrum.sample_store[15], 0);
}

TEST_F(RunDriverTest, TooLittleMemoryEndsWithEightBeforeAnyFileIsOpened)
{
    // 0 and 1 wrap below zero to sizes that cannot be met; 2 asks for nothing.
    for (int free_paragraphs : {0, 1, 2}) {
        SCOPED_TRACE(free_paragraphs);
        machine.free_paragraphs = uint16_t(free_paragraphs);
        EXPECT_EXIT(
            {
                report_at_exit(&stdout_text);
                run_words({"orbiplot", empty_capture});
            },
            ::testing::ExitedWithCode(8), ::testing::HasSubstr(exit_report("TOO LITTLE FREE MEMORY!\n", 0)));
    }
}

TEST_F(RunDriverTest, FillStoreNormalisesAndFillsInPieces)
{
    reserve_sample_store();
    uint8_t* store = spectrum.sample_store;
    const FarPtr base = spectrum.store_address;
    struct Case {
        const char* name;
        uint16_t offset;    // added to the store's own address
        int32_t count;
    };
    const Case cases[] = {
        {"negative", 5, -1},
        {"zero", 5, 0},
        {"one byte", 5, 1},
        {"one piece exactly", 0, 32768},
        {"one byte over a piece", 3, 32769},
        {"offset above 16 is normalised", 0x1234, 70000},
        {"offset at the top of a segment", 0xFFFF, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(store, 0, size_t(spectrum.store_paragraphs) * 16);
        fill_store(FarPtr{base.segment, c.offset}, 0xA5, c.count);
        size_t first = c.offset;
        size_t end = first + size_t(c.count > 0 ? c.count : 0);
        size_t wrong = 0;
        for (size_t i = 0; i < end + 64; ++i) wrong += store[i] != ((i >= first && i < end) ? 0xA5 : 0);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(RunDriverTest, FillStoreNeverWritesPastTheArea)
{
    machine.free_paragraphs = 10;  // a store of 8 paragraphs, 128 bytes
    reserve_sample_store();
    // Asking for more than the area holds must not overrun it (ASan would tell).
    fill_store(spectrum.store_address, 0xFF, 1000);
    fill_store(FarPtr{spectrum.store_address.segment, 120}, 0xFF, 9);
    SUCCEED();
}

TEST(RunBinary, MemoryFailureAndUnopenableNames)
{
    for (const char* memory : {"memory=0", "memory=1", "memory=2"}) {
        SCOPED_TRACE(memory);
        ProcessResult r = run_orbiplot({"/b", "./absent.raw"}, {std::string("ORBIPLOT_MACHINE=") + memory});
        EXPECT_EQ(r.status, 8);
        EXPECT_EQ(r.out, "TOO LITTLE FREE MEMORY!\n") << "no file may be opened before the store";
    }
    ProcessResult two = run_orbiplot({"./absent-1.raw", "./absent-2.raw"});
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, std::string("could not open file ./absent-1.rawcould not open file ./absent-2.raw") + banner);
}

TEST(RunBinary, EmptyCaptureWithoutInputEndsTheNoticeWait)
{
    // Interactive mode with standard input at its end: the key wait must not hang.
    char pattern[] = "/tmp/orbiplot-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    write_file(dir + "/run-binary-empty.raw", "");
    ProcessResult r = run_orbiplot({"./run-binary-empty.raw"}, {}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
    std::string typed_keys = "\n\n";
    ProcessResult piped = run_orbiplot({"/t", "./run-binary-empty.raw"}, {}, dir, &typed_keys);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, banner);
    std::filesystem::remove_all(dir);
}

}  // namespace
