// DOS file services (open modes, read, write, seek, close, standard output) and memory
// services (largest block, the one allocation, release, far addresses) of the emulated PC.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_memory.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/file_store.h"
#include "pc/machine.h"
#include "test_support.h"

namespace {

using DosFilesTest = ProgramTest;
using DosMemoryTest = ProgramTest;

std::string read_all(int handle)
{
    std::string all;
    char buffer[7];
    long n;
    while ((n = dos_read(handle, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    EXPECT_EQ(n, 0) << "the end of the file reads as 0";
    return all;
}

TEST_F(DosFilesTest, OpenModes)
{
    std::string path = scratch_file("f.bin");
    EXPECT_EQ(dos_open_read(path.c_str()), -1) << "missing file";

    int h = dos_create_exclusive(path.c_str());
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "abc\0\xff", 5), 5);
    EXPECT_EQ(dos_close(h), 1);
    EXPECT_EQ(dos_close(h), 0) << "a closed handle";
    EXPECT_EQ(dos_create_exclusive(path.c_str()), -1) << "the file exists";
    EXPECT_EQ(read_file(path), std::string("abc\0\xff", 5));

    h = dos_open_append(path.c_str());
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "\r\n", 2), 2);
    dos_close(h);
    EXPECT_EQ(read_file(path), std::string("abc\0\xff\r\n", 7)) << "binary, no translation, at the end";

    std::string fresh = scratch_file("new.log");
    h = dos_open_append(fresh.c_str());
    ASSERT_GE(h, 5) << "append creates";
    dos_close(h);
    EXPECT_TRUE(file_exists(fresh));

    h = dos_create_truncate(path.c_str());
    ASSERT_GE(h, 5);
    dos_close(h);
    EXPECT_EQ(read_file(path), "") << "truncated";
    EXPECT_EQ(dos_open_handle_count(), 0);
}

TEST_F(DosFilesTest, FailuresAreReturned)
{
    struct Case {
        const char* name;
        std::string path;
    };
    write_file(scratch_file("plain"), "x");
    const Case cases[] = {
        {"missing directory", scratch_file("no/such/file")},
        {"a directory in the way", scratch},
        {"a file used as a directory", scratch_file("plain/child")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dos_open_read(c.path.c_str()), -1);
        EXPECT_EQ(dos_create_exclusive(c.path.c_str()), -1);
        EXPECT_EQ(dos_create_truncate(c.path.c_str()), -1);
        EXPECT_EQ(dos_open_append(c.path.c_str()), -1);
    }
    EXPECT_EQ(dos_read(99, nullptr, 1), -1) << "not a handle";
    EXPECT_EQ(dos_write(4, "x", 1), -1) << "not a handle";
    EXPECT_EQ(dos_open_handle_count(), 0);
}

TEST_F(DosFilesTest, ReadSeekAndShortWrite)
{
    std::string path = scratch_file("data.raw");
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes.push_back(char(i * 7));
    write_file(path, bytes);
    int h = dos_open_read(path.c_str());
    ASSERT_GE(h, 5);
    char first[512];
    EXPECT_EQ(dos_read(h, first, sizeof first), 512);
    EXPECT_EQ(std::string(first, 512), bytes.substr(0, 512));
    std::string rest = read_all(h);
    EXPECT_EQ(rest, bytes.substr(512));
    EXPECT_EQ(dos_seek_start(h), 1);
    EXPECT_EQ(read_all(h), bytes) << "from the start again, past the read-ahead";
    // Bytes appended after the end was read come with the next read from the start.
    write_file(path, bytes + "tail");
    EXPECT_EQ(dos_seek_start(h), 1);
    EXPECT_EQ(read_all(h), bytes + "tail");
    dos_close(h);

    // A seek right after writes goes back to the start of what was written.
    int w = dos_create_truncate(scratch_file("written").c_str());
    ASSERT_GE(w, 5);
    EXPECT_EQ(dos_seek_start(w), 1) << "just opened: already at the start";
    EXPECT_EQ(dos_write(w, "abcd", 4), 4);
    EXPECT_EQ(dos_seek_start(w), 1);
    EXPECT_EQ(dos_write(w, "X", 1), 1);
    dos_close(w);
    EXPECT_EQ(read_file(scratch_file("written")), "Xbcd");

    // A full disk is a short write, not a failure of the call.
    int full = dos_create_truncate("/dev/full");
    ASSERT_GE(full, 5);
    EXPECT_EQ(dos_write(full, "abcd", 4), 0);
    dos_close(full);
}

TEST_F(DosFilesTest, TwentyHandlesAtMost)
{
    std::string path = scratch_file("many");
    write_file(path, "x");
    int opened = 0;
    for (int i = 0; i < 25; ++i) opened += dos_open_read(path.c_str()) >= 0;
    EXPECT_EQ(opened, 20);
    reset_dos_files();
    EXPECT_EQ(dos_open_handle_count(), 0);
    dos_capture_stdout(&stdout_text);
}

// A file of dos_create_beside is under its name whole or not at all: whatever the close
// or the name meets, the folder then holds only the final name, with the new bytes or the
// bytes it had before, and no temporary or half-written file: the host's unnamed files,
// and its files under a temporary name where a store makes no unnamed ones.
TEST_F(DosFilesTest, FileMadeWholeOrNotAtAll)
{
    DosFileStore named_only = host_file_store;
    named_only.open_unnamed = nullptr;
    named_only.link_unnamed = nullptr;
    struct Case {
        const char* name;
        bool existed;      // "old" under the name before the create
        bool appears;      // "other" put under the name while the file is written
        int replace;
        bool close_fails;  // an injected EIO on the close
        int committed;
        const char* left;  // the name's bytes afterwards; nullptr: no such file
        int error;         // dos_last_error after a failed commit
    };
    const Case cases[] = {
        {"new name", false, false, 0, false, 1, "new", 0},
        {"new name, close fails", false, false, 0, true, 0, nullptr, EIO},
        {"replaced after a yes", true, false, 1, false, 1, "new", 0},
        {"replaced, close fails", true, false, 1, true, 0, "old", EIO},
        {"name taken while written", false, true, 0, false, 0, "other", EEXIST},
        {"name taken, close fails", false, true, 0, true, 0, "other", EIO},
        {"name taken, replace", false, true, 1, false, 1, "new", 0},
    };
    for (const DosFileStore* store : {&host_file_store, &host_file_store_copying, static_cast<const DosFileStore*>(&named_only)})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (store == &named_only                 ? ", temporary names"
                                            : store == &host_file_store_copying ? ", unnamed files copied"
                                                                                : ", unnamed files"));
        dos_use_file_store(store);
        std::filesystem::remove_all(scratch_file("made"));
        std::filesystem::create_directory(scratch_file("made"));
        const std::string path = scratch_file("made/s.sx3");
        if (c.existed) write_file(path, "old");
        int handle = dos_create_beside(path.c_str());
        ASSERT_GE(handle, 0);
        EXPECT_EQ(dos_write(handle, "new", 3), 3);
        if (c.appears) write_file(path, "other");
        if (c.close_fails) {
            ASSERT_EQ(dos_inject_fault(DosOperation::close, "s.sx3", EIO, 1), 1);
        }
        EXPECT_EQ(dos_commit(handle, c.replace), c.committed);
        if (!c.committed) {
            EXPECT_EQ(dos_last_error(), c.error);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_file("made")))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, c.left ? std::vector<std::string>{"s.sx3"} : std::vector<std::string>{});
        if (c.left) {
            EXPECT_EQ(read_file(path), c.left);
        }
        EXPECT_EQ(dos_open_handle_count(), 0);
    }
    dos_use_file_store(nullptr);
}

TEST_F(DosFilesTest, StandardOutput)
{
    dos_stdout_text("a");
    dos_stdout_write("b\0c", 3);
    dos_printf("%s=%d;", "n", 42);
    std::string big(3000, 'z');
    dos_printf("[%s]", big.c_str());
    EXPECT_EQ(stdout_text, std::string("ab\0cn=42;", 9) + "[" + big + "]");
}

TEST_F(DosMemoryTest, OneAllocationAndItsRelease)
{
    machine.free_paragraphs = 0x8000;
    uint16_t value = 0;
    EXPECT_EQ(dos_allocate(0xFFFF, &value), 0);
    EXPECT_EQ(value, 0x8000) << "the refusal reports the largest block";
    EXPECT_EQ(dos_allocate(0, &value), 0) << "nothing to allocate";
    ASSERT_EQ(dos_allocate(0x8000, &value), 1);
    const uint16_t segment = value;
    EXPECT_EQ(dos_allocate(1, &value), 0);
    EXPECT_EQ(value, 0) << "nothing is left";

    // The area is larger than 64 KB and addressed by segment and offset.
    uint8_t* base = far_to_host(FarPtr{segment, 0});
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(far_to_host(FarPtr{uint16_t(segment + 0x1000), 5}), base + 0x10005);
    EXPECT_EQ(far_to_host(FarPtr{uint16_t(segment + 1), 0xFFFF}), base + 16 + 0xFFFF);
    EXPECT_EQ(far_to_host(FarPtr{uint16_t(segment + 0x7FFF), 15}), base + 0x80000 - 1);
    EXPECT_EQ(far_to_host(FarPtr{uint16_t(segment + 0x8000), 0}), nullptr) << "past the end";
    EXPECT_EQ(far_to_host(FarPtr{uint16_t(segment - 1), 15}), nullptr) << "before the start";
    EXPECT_EQ(far_to_host_range(FarPtr{uint16_t(segment + 0x7FFF), 0}, 16), base + 0x7FFF0);
    EXPECT_EQ(far_to_host_range(FarPtr{uint16_t(segment + 0x7FFF), 0}, 17), nullptr);

    EXPECT_EQ(dos_release(uint16_t(segment + 1)), 0) << "not an allocated area";
    EXPECT_EQ(dos_release(segment), 1);
    EXPECT_EQ(dos_release(segment), 0);
    EXPECT_EQ(far_to_host(FarPtr{segment, 0}), nullptr);
    EXPECT_EQ(dos_allocate(0xFFFF, &value), 0);
    EXPECT_EQ(value, 0x8000) << "free again";
}

TEST_F(DosMemoryTest, FreshMemoryAsTheMachineHasIt)
{
    for (int fresh : {-1, 0xCC}) {
        SCOPED_TRACE(fresh);
        reset_dos_memory();
        machine.fresh_memory = fresh;
        uint16_t segment = 0;
        ASSERT_EQ(dos_allocate(0x9000, &segment), 1);
        const uint8_t* area = far_to_host(FarPtr{segment, 0});
        const uint8_t expected = fresh < 0 ? 0 : uint8_t(fresh);
        size_t other = 0;
        for (size_t i = 0; i < 0x90000; ++i) other += area[i] != expected;
        EXPECT_EQ(other, 0u);
    }
}

// The arena's mapping kept from area to area (as the fuzz harness keeps it) for one
// scope, which starts and ends with nothing allocated.
struct KeptMapping {
    explicit KeptMapping(bool keep)
    {
        reset_dos_memory();
        dos_keep_arena_mapping(keep);
    }
    ~KeptMapping()
    {
        reset_dos_memory();
        dos_keep_arena_mapping(false);
    }
};

// Zeros over whole pages give the pages back, the partial pages at the ends are written:
// every byte of the range must read the fill and every byte around it keep what it held.
// Alike with the mapping kept from area to area, as the fuzz harness keeps it.
TEST_F(DosMemoryTest, FillAreaWritesExactlyTheRange)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "mapping kept" : "mapping made afresh");
        const KeptMapping kept(keep);
        uint16_t segment = 0;
        ASSERT_EQ(dos_allocate(0x9000, &segment), 1);
        uint8_t* area = far_to_host(FarPtr{segment, 0});
        const size_t size = 0x90000;
        struct Case {
            const char* name;
            size_t from;
            size_t bytes;
            uint8_t value;
        };
        const Case cases[] = {
            {"the whole area", 0, size, 0},
            {"unaligned at both ends", 4097, 300001, 0},
            {"up to the end", 12345, size - 12345, 0},
            {"short of the pages given back", 100, 9000, 0},
            {"one byte", 70000, 1, 0},
            {"nothing", 70000, 0, 0},
            {"a value that is not zero", 4097, 300001, 0xA5},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            memset(area, 0x5A, size);
            dos_fill_area(area + c.from, c.value, c.bytes);
            size_t wrong = 0;
            for (size_t i = 0; i < size; ++i)
                wrong += area[i] != (i >= c.from && i < c.from + c.bytes ? c.value : 0x5A);
            EXPECT_EQ(wrong, 0u);
        }
        // The pages given back take writes again as before.
        dos_fill_area(area, 0, size);
        area[size - 1] = 7;
        area[5 * 4096] = 9;
        EXPECT_EQ(area[size - 1] + area[5 * 4096] + area[5 * 4096 + 1], 16);
    }
}

// A kept mapping serves the next area of the same size, which reads exactly as a fresh
// one: every byte zero, or the machine's fill, whatever the last area held; one of
// another size gets its own.
TEST_F(DosMemoryTest, KeptMappingReadsAsFreshMemory)
{
    const KeptMapping kept(true);
    uint16_t segment = 0;
    ASSERT_EQ(dos_allocate(0x9000, &segment), 1);
    uint8_t* first = far_to_host(FarPtr{segment, 0});
    for (int fresh : {-1, 0xCC, -1}) {
        SCOPED_TRACE(fresh);
        memset(first, 0x5A, 0x90000);
        EXPECT_EQ(dos_release(segment), 1);
        EXPECT_EQ(far_to_host(FarPtr{segment, 0}), nullptr) << "released";
        machine.fresh_memory = fresh;
        ASSERT_EQ(dos_allocate(0x9000, &segment), 1);
        const uint8_t* again = far_to_host(FarPtr{segment, 0});
        EXPECT_EQ(again, first) << "the same mapping";
        const uint8_t expected = fresh < 0 ? 0 : uint8_t(fresh);
        size_t other = 0;
        for (size_t i = 0; i < 0x90000; ++i) other += again[i] != expected;
        EXPECT_EQ(other, 0u);
    }
    machine.fresh_memory = -1;
    // A reset releases the area as a release does; an area of another size reads as fresh.
    memset(first, 0x5A, 0x90000);
    reset_dos_memory();
    ASSERT_EQ(dos_allocate(0x8000, &segment), 1);
    const uint8_t* other_size = far_to_host(FarPtr{segment, 0});
    size_t other = 0;
    for (size_t i = 0; i < 0x80000; ++i) other += other_size[i] != 0;
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(far_to_host(FarPtr{uint16_t(segment + 0x8000), 0}), nullptr) << "only the new size";
}

TEST_F(DosMemoryTest, ArenaStaysBelowTheMegabyteLine)
{
    // Even a machine set up directly with more memory gives no block that would need
    // segments of 10000h and above.
    machine.free_paragraphs = 0xFFFF;
    uint16_t value = 0;
    EXPECT_EQ(dos_allocate(0xFFFF, &value), 0);
    EXPECT_EQ(value, arena_max_paragraphs);
    EXPECT_LE(uint32_t(arena_first_segment) + arena_max_paragraphs, 0x10000u);
}

TEST_F(DosMemoryTest, ProcessServices)
{
    setenv("QK.VID", "EGA", 1);
    EXPECT_STREQ(dos_getenv("QK.VID"), "EGA");
    EXPECT_EQ(dos_getenv("qk.vid"), nullptr) << "names are matched exactly";
    unsetenv("QK.VID");
    EXPECT_EQ(dos_getenv("QK.VID"), nullptr);
    machine.dos_major = 3;
    EXPECT_EQ(dos_major_version(), 3);
}

}  // namespace
