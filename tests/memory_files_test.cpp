// The in-memory file store against the host's file system: the same steps, run on each
// (the host's in a scratch directory), must give the same results, errors and bytes, so
// that a run with its files in memory behaves as one on the disk. Then what only the
// memory store has: its files as the harness puts and reads them, and the count of
// writes to a file that was open for reading.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "memory_files.h"
#include "pc/dos/file_store.h"
#include "test_support.h"

namespace {

// Runs scripted steps through the function table of each store and compares the two lists of
// result texts, so the host supplies the expected values and the scenarios hold none. run_steps
// does one script on one store, with its own four descriptor slots, and closes what is still open
// at the end. The later tests call the memory store directly and state what they expect, since the
// host has no counterpart. The store's state outlives a test, so the fixture clears it before and
// after each one.
enum class Op { open, close, read, write, write_pieces, seek_start, kind, same };

// `slot` picks one of four descriptors; `same` compares the slot's file with `path`'s;
// `write_pieces` writes `data` split at each '|' with one gathering write.
struct Step {
    Op op;
    int slot;
    // For kind, nullptr asks about the slot's descriptor instead of a path.
    const char* path;
    int flags;
    // For a read, the number of bytes to ask for, in decimal digits; for a write, the text up to
    // its terminating zero.
    const char* data;
};

constexpr int rw_create = O_RDWR | O_CREAT;

// Steps run in order on the same files, and a failed one does not stop the rest: its error is a
// result to compare like any other.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// Some steps show state that an earlier one left. In the truncating open, the reader is still at 0
// after the file is emptied, so it reads nothing and then "hi". In the appends, the file holds
// "abcdef" when slot 0 rewinds and reads 3 bytes; its next write still lands at the end and gives
// "abcdefgh".
const std::vector<Scenario> scenarios = {
    {"missing file", {{Op::open, 0, "a", O_RDONLY, ""}, {Op::kind, 0, "a", 0, ""}, {Op::open, 0, "a", O_RDWR, ""}}},
    {"exclusive create",
     {{Op::open, 0, "a", rw_create | O_EXCL, ""},
      {Op::write, 0, nullptr, 0, "xy"},
      {Op::open, 1, "a", rw_create | O_EXCL, ""},
      {Op::close, 0, nullptr, 0, ""},
      {Op::open, 1, "./a", O_RDONLY, ""},
      {Op::read, 1, nullptr, 0, "16"}}},
    {"truncating open",
     {{Op::open, 0, "a", rw_create, ""},
      {Op::write, 0, nullptr, 0, "hello"},
      {Op::open, 1, "a", O_RDONLY, ""},
      {Op::open, 2, "a", rw_create | O_TRUNC, ""},
      {Op::read, 1, nullptr, 0, "16"},
      {Op::kind, 2, nullptr, 0, ""},
      {Op::write, 2, nullptr, 0, "hi"},
      {Op::read, 1, nullptr, 0, "16"}}},
    {"appends from two descriptors",
     {{Op::open, 0, "a", rw_create | O_APPEND, ""},
      {Op::open, 1, "a", rw_create | O_APPEND, ""},
      {Op::write, 0, nullptr, 0, "ab"},
      {Op::write, 1, nullptr, 0, "cd"},
      {Op::write, 0, nullptr, 0, "ef"},
      {Op::read, 0, nullptr, 0, "16"},
      {Op::seek_start, 0, nullptr, 0, ""},
      {Op::read, 0, nullptr, 0, "3"},
      {Op::write, 0, nullptr, 0, "gh"},
      {Op::open, 2, "a", O_RDONLY, ""},
      {Op::read, 2, nullptr, 0, "16"}}},
    {"a reader sees what is written",
     {{Op::open, 0, "a", rw_create, ""},
      {Op::open, 1, "a", O_RDONLY, ""},
      {Op::write, 0, nullptr, 0, "xyz"},
      {Op::read, 1, nullptr, 0, "2"},
      {Op::read, 1, nullptr, 0, "16"},
      {Op::write, 0, nullptr, 0, "w"},
      {Op::read, 1, nullptr, 0, "16"},
      {Op::seek_start, 1, nullptr, 0, ""},
      {Op::read, 1, nullptr, 0, "16"},
      {Op::write, 1, nullptr, 0, "no"},
      {Op::close, 1, nullptr, 0, ""},
      {Op::close, 1, nullptr, 0, ""},
      {Op::read, 1, nullptr, 0, "1"}}},
    {"pieces written at once",
     {{Op::open, 0, "a", rw_create | O_APPEND, ""},
      {Op::write, 0, nullptr, 0, "log:"},
      {Op::write_pieces, 0, nullptr, 0, "one|two||three"},
      {Op::open, 1, "a", O_RDONLY, ""},
      {Op::write_pieces, 1, nullptr, 0, "no|way"},
      {Op::read, 1, nullptr, 0, "32"}}},
    {"the directory itself",
     {{Op::open, 0, ".", O_RDONLY, ""},
      {Op::kind, 0, nullptr, 0, ""},
      {Op::read, 0, nullptr, 0, "1"},
      {Op::open, 1, ".", rw_create, ""},
      {Op::open, 1, "./", rw_create | O_EXCL, ""},
      {Op::open, 1, ".", O_RDWR, ""},
      {Op::kind, 1, ".//", 0, ""}}},
    {"paths to one file and to none",
     {{Op::open, 0, "a", rw_create, ""},
      {Op::open, 1, "b", rw_create, ""},
      {Op::same, 0, "./a", 0, ""},
      {Op::same, 0, ".//./a", 0, ""},
      {Op::same, 0, "b", 0, ""},
      {Op::open, 2, "sub/a", O_RDONLY, ""},
      {Op::open, 2, "sub/a", rw_create, ""},
      {Op::open, 2, "a/b", rw_create, ""},
      {Op::open, 2, "a/", O_RDONLY, ""},
      {Op::open, 2, "c/", rw_create, ""},
      {Op::kind, 2, "a/", 0, ""},
      {Op::open, 2, "", O_RDONLY, ""}}},
};

// Uses the symbolic name, such as ENOENT, which says more in a failed comparison than a bare
// number and does not depend on the locale.
std::string error_text(int error)
{
    return std::string("error ") + strerrorname_np(error);
}

// Each step's result as text: a descriptor's success, the bytes read, a file's kind and
// size, whether two names are one file, or the error.
std::vector<std::string> run_steps(const DosFileStore& store, const std::vector<Step>& steps)
{
    std::vector<std::string> results;
    // -1 is no descriptor in either store, so a step on a slot that was never opened gets EBADF
    // from both.
    int fds[4] = {-1, -1, -1, -1};
    for (const Step& step : steps) {
        int& fd = fds[step.slot];
        // Cleared so that an error left by an earlier step cannot show up in this one's result.
        errno = 0;
        std::string result;
        struct stat st = {}, other = {};
        switch (step.op) {
        case Op::open:
            // A failed open leaves -1 in the slot. A scenario should reopen a slot only when it
            // holds no open descriptor, or the old one is lost and the check for open descriptors
            // fails.
            fd = store.open(step.path, step.flags);
            result = fd >= 0 ? "opened" : error_text(errno);
            break;
        // The slot keeps its number after the close, which lets a scenario close or read it again
        // and compare the errors.
        case Op::close: result = store.close(fd) == 0 ? "closed" : error_text(errno); break;
        case Op::read: {
            std::vector<char> buffer(size_t(atoi(step.data)));
            ssize_t n = store.read(fd, buffer.data(), buffer.size());
            // Built from the count returned, since a short read fills only the front of the
            // buffer.
            result = n >= 0 ? "read \"" + std::string(buffer.data(), size_t(n)) + "\"" : error_text(errno);
            break;
        }
        case Op::write: {
            ssize_t n = store.write(fd, step.data, strlen(step.data));
            result = n >= 0 ? "wrote " + std::to_string(n) : error_text(errno);
            break;
        }
        case Op::write_pieces: {
            // Starts with one empty part, and each '|' begins another, so "one|two||three" makes
            // four pieces, the third of length zero, and 11 bytes in all.
            std::vector<std::string> parts(1);
            for (const char* c = step.data; *c; ++c) {
                if (*c == '|') parts.emplace_back();
                else parts.back() += *c;
            }
            // Filled only after the parts are complete: adding a part can move the strings, and
            // the pieces point into them.
            std::vector<struct iovec> pieces;
            for (std::string& part : parts) pieces.push_back(iovec{part.data(), part.size()});
            ssize_t n = store.writev(fd, pieces.data(), int(pieces.size()));
            result = n >= 0 ? "wrote " + std::to_string(n) : error_text(errno);
            break;
        }
        case Op::seek_start: {
            off_t at = store.lseek(fd, 0, SEEK_SET);
            result = at >= 0 ? "at " + std::to_string(at) : error_text(errno);
            break;
        }
        case Op::kind: {
            // Both calls fill the same structure, so a path and a descriptor are reported alike.
            int r = step.path ? store.stat(step.path, &st) : store.fstat(fd, &st);
            // A directory's size is left out of the text, because the memory store reports 0 and
            // the host's value depends on its file system.
            if (r != 0) result = error_text(errno);
            else if (S_ISDIR(st.st_mode)) result = "directory";
            else result = "file of " + std::to_string(st.st_size);
            break;
        }
        case Op::same:
            // Two names are one file when device and inode both agree; the inode alone is unique
            // only within a device. If the first call fails, the second is not made and errno is
            // still the first one's.
            if (store.fstat(fd, &st) != 0 || store.stat(step.path, &other) != 0) result = error_text(errno);
            else result = st.st_dev == other.st_dev && st.st_ino == other.st_ino ? "same file" : "another file";
            break;
        }
        results.push_back(result);
    }
    // A slot closed by a step still holds its old number, so this close may fail, and its result
    // is ignored. In the exclusive create, slots 0 and 1 can hold the same number, and the first
    // close ends it.
    for (int fd : fds)
        if (fd >= 0) store.close(fd);
    return results;
}

class MemoryFilesTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        memory_files_clear();
    }
    void TearDown() override
    {
        memory_files_clear();
        ProgramTest::TearDown();
    }
};

TEST_F(MemoryFilesTest, BehaveAsTheHostsFiles)
{
    char home[4096];
    // The working directory belongs to the whole process, so it is saved here and restored after
    // each host run.
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    int n = 0;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario in a directory of its own, empty as the memory store starts.
        const std::string folder = scratch_file(std::string("s").append(std::to_string(n++)));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        // The scenarios use relative names such as "a", which must land in this folder on the
        // host.
        ASSERT_EQ(chdir(folder.c_str()), 0);
        std::vector<std::string> on_host = run_steps(host_file_store, scenario.steps);
        ASSERT_EQ(chdir(home), 0);
        // Drops the files of the scenario before, so the memory run starts as empty as the new
        // folder.
        memory_files_clear();
        std::vector<std::string> in_memory = run_steps(memory_file_store, scenario.steps);
        EXPECT_EQ(in_memory, on_host);
        // run_steps closes its slots, so a count above zero means a descriptor was lost on the
        // way.
        EXPECT_EQ(memory_open_descriptors(), 0);
    }
}

TEST_F(MemoryFilesTest, HoldWhatIsPutAndWritten)
{
    // The length is given because the text holds a zero byte, where a plain literal would end: two
    // bytes, a space and "frame" make 8, and the appended "++" makes 10 below.
    EXPECT_TRUE(memory_file_put("in.raw", std::string("\xC0\x00 frame", 8)));
    EXPECT_FALSE(memory_file_put("sub/in.raw", "x")) << "only names of the one directory";
    EXPECT_FALSE(memory_file_put(".", "x"));
    int fd = memory_file_store.open("./in.raw", O_RDWR | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(memory_file_store.write(fd, "++", 2), 2);
    EXPECT_EQ(memory_file_store.close(fd), 0);
    ASSERT_NE(memory_file_get("in.raw"), nullptr);
    EXPECT_EQ(*memory_file_get("in.raw"), std::string("\xC0\x00 frame++", 10));
    EXPECT_EQ(memory_file_get("./in.raw"), nullptr) << "the harness reads by plain name";
    // Left open on purpose of the checks below: one descriptor is counted, and the clear has to
    // close it.
    ASSERT_GE(memory_file_store.open("b.log", O_RDWR | O_CREAT), 0);
    // In byte order, not in order of creation: "in.raw" was made first.
    EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"b.log", "in.raw"}));
    EXPECT_EQ(memory_open_descriptors(), 1);
    memory_files_clear();
    EXPECT_TRUE(memory_file_names().empty());
    EXPECT_EQ(memory_open_descriptors(), 0);
}

// A file being read (the capture being scanned) must not change under its reader: each
// write or truncation that reaches it then is counted, with the first file's name.
TEST_F(MemoryFilesTest, CountWritesToAFileWhileItIsOpenForReading)
{
    memory_file_put("in.raw", "capture");
    int writer = memory_file_store.open("in.sp5", O_RDWR | O_CREAT | O_APPEND);
    EXPECT_EQ(memory_file_store.write(writer, "frame", 5), 5);
    EXPECT_EQ(memory_writes_under_readers().count, 0) << "nobody reads in.sp5";

    int reader = memory_file_store.open("in.raw", O_RDONLY);
    // Open for reading and writing, so it is not a reader itself; only the descriptor above makes
    // the writes count.
    int appender = memory_file_store.open("./in.raw", O_RDWR | O_APPEND);
    EXPECT_EQ(memory_file_store.write(appender, "", 0), 0);
    EXPECT_EQ(memory_writes_under_readers().count, 0) << "an empty write changes nothing";
    EXPECT_EQ(memory_file_store.write(appender, "x", 1), 1);
    // The file holds 8 bytes at this point, so the truncation changes it and is the second write
    // counted.
    int truncating = memory_file_store.open("in.raw", O_RDWR | O_CREAT | O_TRUNC);
    EXPECT_EQ(memory_writes_under_readers().count, 2);
    EXPECT_EQ(memory_writes_under_readers().first_name, "in.raw");

    for (int fd : {writer, reader, appender, truncating}) EXPECT_EQ(memory_file_store.close(fd), 0);
    // With the read-only descriptor closed, the file's reader count is back at 0, and the write
    // below leaves the total at 2.
    int again = memory_file_store.open("in.raw", O_RDWR | O_APPEND);
    EXPECT_EQ(memory_file_store.write(again, "y", 1), 1);
    EXPECT_EQ(memory_writes_under_readers().count, 2) << "its reader has closed it";
    memory_file_store.close(again);
}

}  // namespace
