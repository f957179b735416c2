// The save dialogue and the spectrum file: sizes and content against the record, the
// save and overwrite questions in interactive and batch mode, the failed create and the
// write error on a full disk.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "common/lost_results.h"
#include "common/settings.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/keyboard.h"
#include "results/spectrum_file.h"
#include "results/statistics.h"
#include "results_test_support.h"

namespace fs = std::filesystem;

namespace {

std::string padded(const std::string& text)
{
    return text + std::string(text.size() < 80 ? 80 - text.size() : 0, ' ');
}

}  // namespace

class SpectrumFileTest : public ResultsTest {};

TEST_F(SpectrumFileTest, FileSizeIsHeaderPlus2050BytesPerBlock)
{
    struct Case {
        const char* name;
        uint16_t first_block, end_block;
        size_t size;
    };
    const Case cases[] = {
        {"one block", 12, 13, 2308},
        {"two blocks", 0, 2, 258 + 2 * 2050},
        {"widest range", 0, 255, 258 + 255 * 2050},
        {"empty range", 6, 6, 258},
        {"inverted range", 9, 4, 258},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        ASSERT_EQ(chdir(scratch.c_str()), 0);
        prepare_spectrum(c.first_block, c.end_block);
        put_chunk(0, 77);
        settings.batch_level = 1;
        name_spectrum_file(c.name);
        unlink(working_path);
        EXPECT_EQ(save_spectrum(), 1);
        EXPECT_EQ(read_file(working_path).size(), c.size);
        EXPECT_EQ(dos_open_handle_count(), 0);
    }
}

TEST_F(SpectrumFileTest, ContentMatchesTheRecordByteForByte)
{
    prepare_spectrum(5, 8);
    const char header[] = "SPECTRUM 3 pass 1\r\nsecond line";
    memcpy(spectrum.header_block, header, sizeof header);
    std::mt19937 random(3);
    for (uint32_t slot : {0u, 1u, 15u, 16u, 33u, 47u}) {
        put_chunk(slot, 0);
        for (uint32_t j = 0; j < 128; ++j) spectrum.sample_store[slot * 128 + j] = uint8_t(random());
    }
    settings.batch_level = 2;
    name_spectrum_file("pass1.raw");
    ASSERT_STREQ(working_path, "pass1.sx3");

    ASSERT_EQ(save_spectrum(), 1);
    std::string expected(reinterpret_cast<const char*>(spectrum.header_block), header_block_size);
    expected.append(reinterpret_cast<const char*>(spectrum.presence_map), 6);
    expected.append(reinterpret_cast<const char*>(spectrum.sample_store), 3 * 2048);
    std::string file = read_file("pass1.sx3");
    ASSERT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected);
    // The figures travel with the file, and the header text and the range are kept.
    EXPECT_EQ(file.substr(0, sizeof header - 1), header);
    EXPECT_EQ(uint8_t(file[253]), (average_x100 + 50) / 100);
    EXPECT_EQ(uint8_t(file[255]), 13);  // 6 of 48 slots
    EXPECT_EQ(uint8_t(file[256]), 5);
    EXPECT_EQ(uint8_t(file[257]), 8);
    EXPECT_EQ(uint8_t(file[258]), 0x03);
    EXPECT_EQ(uint8_t(file[259]), 0x80);
    // Blocks pass through the work buffer, which keeps the last one.
    EXPECT_EQ(memcmp(work_buffer, spectrum.sample_store + 2 * 2048, 2048), 0);
}

// Fault caught: copying a whole block where the store ends inside it would read behind it.
TEST_F(SpectrumFileTest, BlockBehindTheEndOfTheStoreIsWrittenAsZeros)
{
    prepare_spectrum(0, 3, 2 + 192);  // a store of 3072 bytes: one and a half blocks
    ASSERT_EQ(spectrum.store_paragraphs, 192);
    memset(spectrum.sample_store, 0xAB, 3072);
    put_chunk(0, 0xAB);
    settings.batch_level = 1;
    name_spectrum_file("short.raw");
    ASSERT_EQ(save_spectrum(), 1);
    std::string file = read_file("short.sx3");
    ASSERT_EQ(file.size(), 258u + 6 + 3 * 2048);
    std::string blocks = file.substr(264);
    EXPECT_EQ(blocks, std::string(3072, '\xAB') + std::string(3072, '\0'));
}

TEST_F(SpectrumFileTest, SaveAndOverwriteQuestions)
{
    const std::string save_question = "Do you wish to save this spectrum (as p.sx3)? (y/n) -->";
    const std::string overwrite_question = "p.sx3 already exists.  Overwrite it? (y/n) -->";
    struct Case {
        const char* name;
        int batch_level;
        bool existing;
        const char* keys;
        int result;
        bool written;          // the file holds the new spectrum
        std::string row_23;    // the prompt line after the dialogue
        int column;            // the cursor after the dialogue
        size_t keys_left;
    };
    const Case cases[] = {
        {"save declined", 0, false, "n\r", 0, false, save_question + " n", 57, 0},
        {"saved after yes", 0, false, "y\r", 1, true, save_question + " y", 57, 0},
        // The ten spaces clear up to column 55; the save answer at column 56 stays.
        {"overwrite declined", 0, true, "y\rn\r", 0, false, overwrite_question + " n        y", 48, 0},
        {"overwrite accepted", 0, true, "Y\ry\r", 1, true, overwrite_question + " y        Y", 48, 0},
        // No key is read: the pushed x stays for whoever reads next.
        {"batch, new file", 1, false, "x", 1, true, save_question, 56, 1},
        {"batch, existing file, no input", 2, true, "", 0, false, overwrite_question + " n", 48, 0},
        {"batch, existing file, yes", 1, true, "y\r", 1, true, overwrite_question + " y", 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        ASSERT_EQ(chdir(scratch.c_str()), 0);
        prepare_spectrum(0, 1);
        put_chunk(0, 10, 20, 64);
        settings.batch_level = int16_t(c.batch_level);
        name_spectrum_file("p.raw");
        unlink("p.sx3");
        if (c.existing) write_file("p.sx3", "old spectrum");
        keyboard_push_text(c.keys);

        EXPECT_EQ(save_spectrum(), c.result);
        if (c.written) EXPECT_EQ(read_file("p.sx3").size(), 2308u);
        else if (c.existing) EXPECT_EQ(read_file("p.sx3"), "old spectrum");
        else EXPECT_FALSE(file_exists("p.sx3"));
        EXPECT_EQ(screen_row(23), padded(c.row_23));
        EXPECT_EQ(video.cursor_row, 23);
        EXPECT_EQ(video.cursor_column, c.column);
        EXPECT_EQ(keyboard_queued(), c.keys_left);
        EXPECT_EQ(screen_row(24).substr(0, 15), "average  15.00 ");
        EXPECT_EQ(dos_open_handle_count(), 0);
    }
}

TEST_F(SpectrumFileTest, DirectoryInTheWayFailsTheCreateWithoutAKeyWait)
{
    prepare_spectrum(0, 1);
    put_chunk(0, 10);
    settings.batch_level = 1;
    set_working_path("d");
    ASSERT_EQ(mkdir("d", 0777), 0);
    keyboard_push_text("y\rx");

    EXPECT_EQ(save_spectrum(), 0);
    EXPECT_EQ(screen_row(23).substr(0, 21), "unable to open file d");
    EXPECT_EQ(video.cursor_column, 21);
    EXPECT_EQ(keyboard_queued(), 1u);
    EXPECT_EQ(dos_open_handle_count(), 0);
    EXPECT_EQ(stderr_text, "orbiplot: cannot write d: Is a directory\n");
}

// Fault caught: a create that failed for any reason was taken for an existing file, and
// the run asked whether to overwrite a file that was not there.
TEST_F(SpectrumFileTest, CreateFailingForAnotherReasonAsksNothing)
{
    prepare_spectrum(0, 1);
    put_chunk(0, 10);
    settings.batch_level = 1;
    name_spectrum_file("p.raw");
    dos_inject_fault(DosOperation::create, ".sx", EROFS, 1);
    keyboard_push_text("y\r");

    EXPECT_EQ(save_spectrum(), 0);
    EXPECT_EQ(screen_row(23).substr(0, 25), "unable to open file p.sx3");
    EXPECT_EQ(keyboard_queued(), 2u) << "no question was asked";
    EXPECT_FALSE(file_exists("p.sx3"));
    EXPECT_EQ(stderr_text, "orbiplot: cannot write p.sx3: Read-only file system\n");
    EXPECT_EQ(lost_result_count(), 1);
}

// /dev/full is a device, so it is written itself (no rename can replace it), after the
// yes to the overwrite question, and every write comes back short.
TEST_F(SpectrumFileTest, FullDiskShowsTheWriteErrorAndWaitsForOneKey)
{
    prepare_spectrum(0, 2);
    put_chunk(0, 10);
    settings.batch_level = 1;
    set_working_path("/dev/full");
    keyboard_push_text("y\r");
    const uint8_t extended_then_plain[] = {0, 59, 'z'};
    keyboard_push(extended_then_plain, sizeof extended_then_plain);
    unsigned long bells = video.bell_count;

    EXPECT_EQ(save_spectrum(), 0);
    std::string message = "/dev/full write error, disk full (?)";
    EXPECT_EQ(screen_row(23).substr(0, message.size()), message);
    EXPECT_EQ(video.bell_count, bells + 1);
    EXPECT_EQ(keyboard_queued(), 1u);  // both codes of F1 read, the z left
    EXPECT_EQ(dos_open_handle_count(), 0);
    EXPECT_EQ(stderr_text, "orbiplot: cannot write /dev/full: No space left on device\n");
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
}

// A file system of one 4 KB page takes the header, the map and the first block, and the
// disk fills during the second block. Faults caught: the part written left under the
// spectrum file's name, and an overwrite that truncated the good file before the new one
// was whole.
TEST_F(SpectrumFileTest, DiskFillingDuringTheBlocksLeavesNoPartAndTheEarlierFileIntact)
{
    struct Case {
        const char* name;
        const char* size;
        const char* earlier;  // the file there before, nullptr for none
        const char* keys;
        uint16_t end_block;   // blocks 0 to this one less
    };
    const Case cases[] = {
        {"new file", "size=4k", nullptr, "k", 2},
        {"overwrite accepted", "size=8k", "old spectrum", "y\rk", 2},
        // The header, the map and six blocks go out in one write, the rest in the next.
        {"ten blocks, the disk full in the second write", "size=16k", nullptr, "k", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string disk = scratch + "/disk-" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, c.size) != 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
        struct Unmount {
            std::string path;
            ~Unmount() { umount(path.c_str()); }
        } unmount{disk};
        const std::string name = "disk-" + std::to_string(&c - cases) + "/p.sx3";
        if (c.earlier) write_file(name, c.earlier);
        reset_program_state();
        stderr_text.clear();
        dos_capture_stderr(&stderr_text);
        prepare_spectrum(0, c.end_block);
        put_chunk(0, 10);
        put_chunk(16, 20);
        settings.batch_level = 1;
        set_working_path(name.c_str());
        keyboard_push_text(c.keys);

        EXPECT_EQ(save_spectrum(), 0);
        EXPECT_EQ(dos_open_handle_count(), 0);
        const std::string message = name + " write error, disk full (?)";
        EXPECT_EQ(screen_row(23).substr(0, message.size()), message);
        EXPECT_EQ(keyboard_queued(), 0u);
        if (c.earlier) EXPECT_EQ(read_file(name), c.earlier);
        else EXPECT_FALSE(file_exists(name));
        EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), c.earlier ? 1 : 0)
            << "the temporary file was left";
        EXPECT_EQ(stderr_text, "orbiplot: cannot write " + name + ": No space left on device\n");
    }
}

// The write fault of a script's night (ORBIPLOT_FAULT=write:ENOSPC:0:.sx): nothing under
// the name, the loss told once, and the log record still written before it.
TEST_F(SpectrumFileTest, EveryWriteFailingLeavesNoFile)
{
    prepare_spectrum(0, 1);
    put_chunk(0, 10);
    settings.batch_level = 1;
    name_spectrum_file("p.raw");
    dos_inject_fault(DosOperation::write, ".sx", ENOSPC, 0);
    keyboard_push_text("k");

    EXPECT_EQ(save_spectrum(), 0);
    EXPECT_FALSE(file_exists("p.sx3"));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 0);
    EXPECT_EQ(stderr_text, "orbiplot: cannot write p.sx3: No space left on device\n");
}

TEST_F(SpectrumFileTest, WriteErrorWaitsInBatchModeToo)
{
    settings.batch_level = 2;
    set_working_path("x.sx1");
    keyboard_push_text("ab");
    EXPECT_EQ(report_write_error(), 0);
    EXPECT_EQ(screen_row(23).substr(0, 32), "x.sx1 write error, disk full (?)");
    EXPECT_EQ(keyboard_queued(), 1u);
}
