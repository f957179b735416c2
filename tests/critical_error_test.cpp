// Critical errors of the DOS file services: which host errors become which DOS critical
// errors, how the services carry out retry, ignore and fail, the fault injection, and the
// whole path through the installed handler with real host failures.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "console/dos_events.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"
#include "test_support.h"

namespace {

// A critical-error vector that records what it was handed and answers from a list
// (fail once the list is used up).
struct Recorded {
    uint16_t error_word;
    uint16_t error_code;
    // Eight characters padded with blanks, as they stand in the device header, for example "CON
    // ".
    std::string device_name;
};
// The vector is a plain function without a context argument, so its record and its answers live at
// namespace scope. The number of calls is also the position in the answers: clearing calls starts
// the list again from its first entry.
std::vector<Recorded> calls;
std::vector<int> answers;

int recording_vector(uint16_t error_word, uint16_t error_code, const uint8_t* device_header)
{
    // The name field at offset 10 has no terminator, hence the explicit length. It is read for
    // disk errors too, so each call must hand over a header of at least 18 readable bytes.
    calls.push_back({error_word, error_code, std::string(reinterpret_cast<const char*>(device_header) + 10, 8)});
    // The call is already recorded here, so the first one sees size 1 and takes answers[0]. The
    // answers are 0 ignore, 1 retry, 2 abort and 3 fail.
    return calls.size() <= answers.size() ? answers[calls.size() - 1] : 3;
}

class CriticalErrorTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        calls.clear();
        answers.clear();
    }
    // This replaces the answers but leaves the record alone. A loop that gives each case its own
    // list must clear calls as well, or the new list is entered in the middle.
    void answer_with(std::vector<int> list)
    {
        answers = std::move(list);
        dos_set_critical_error_vector(recording_vector);
    }
    std::string data_file(const std::string& bytes)
    {
        std::string path = scratch_file("data.bin");
        write_file(path, bytes);
        return path;
    }
};

TEST_F(CriticalErrorTest, HostErrorsMapToDosCriticalErrors)
{
    using Op = DosOperation;
    struct Case {
        const char* name;
        int host_errno;
        Op operation;
        const char* path;
        // 1 when the host error raises a critical error, 0 when it is an ordinary failure of the
        // call; with 0 the two expected values below are not compared.
        int critical;
        // AH is the high byte and the drive number the low byte, counted from A: as 0.
        // "B:pass.raw" opened for reading gives 38h | 04h = 3Ch and drive 1, so 0x3C01; "Z:x"
        // gives drive 25, 0x19. A path without a letter counts as C:, drive 2.
        uint16_t error_word;
        // The same host error gives different codes by direction: EIO is 11 when reading or
        // opening to read, and 10 when writing. Closing counts as writing.
        uint16_t error_code;
    };
    // AH: 38h (all answers allowed) | 80h device | 01h write | disk area 04h directory, 06h data.
    const Case cases[] = {
        {"read-only create", EROFS, Op::create, "out.sx1", 1, 0x3D02, 0},
        {"read-only append on A:", EROFS, Op::open_append, "a:pass.sp3", 1, 0x3D00, 0},
        {"read-only write", EROFS, Op::write, "out.sx1", 1, 0x3F02, 0},
        {"I/O error on read", EIO, Op::read, "pass.raw", 1, 0x3E02, 11},
        {"I/O error on open", EIO, Op::open_read, "B:pass.raw", 1, 0x3C01, 11},
        {"I/O error on write", EIO, Op::write, "out.sx1", 1, 0x3F02, 10},
        {"I/O error on close", EIO, Op::close, "out.sx1", 1, 0x3F02, 10},
        {"no device", ENXIO, Op::open_read, "pass.raw", 1, 0x3C02, 2},
        {"no such device", ENODEV, Op::read, "pass.raw", 1, 0x3E02, 2},
        {"no medium", ENOMEDIUM, Op::write, "Z:x", 1, 0x3F19, 2},
        {"standard output I/O error", EIO, Op::stdout_write, nullptr, 1, 0xB900, 10},
        {"standard output other error", EINVAL, Op::stdout_write, nullptr, 1, 0xB900, 12},
        {"missing file", ENOENT, Op::open_read, "absent", 0, 0, 0},
        {"existing file", EEXIST, Op::create, "x", 0, 0, 0},
        {"directory in the way", EISDIR, Op::open_append, "x", 0, 0, 0},
        {"no access", EACCES, Op::create, "x", 0, 0, 0},
        {"not a directory", ENOTDIR, Op::open_read, "x/y", 0, 0, 0},
        {"full disk", ENOSPC, Op::write, "x", 0, 0, 0},
        {"quota", EDQUOT, Op::write, "x", 0, 0, 0},
        {"read-only on a read", EROFS, Op::read, "x", 0, 0, 0},
        {"standard output full", ENOSPC, Op::stdout_write, nullptr, 0, 0, 0},
        {"standard output reader gone", EPIPE, Op::stdout_write, nullptr, 0, 0, 0},
        {"standard output closed", EBADF, Op::stdout_write, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CriticalErrorCall call = {};
        ASSERT_EQ(build_critical_error(c.host_errno, c.operation, c.path, &call), c.critical);
        if (!c.critical) continue;
        EXPECT_EQ(call.error_word, c.error_word);
        EXPECT_EQ(call.error_code, c.error_code);
        if (c.operation == Op::stdout_write) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(call.device_header) + 10, 8), "CON     ");
            // The attribute word sits at offset 4 with its low byte first, so its bit 15 is bit 7
            // of byte 5.
            EXPECT_EQ(call.device_header[5] & 0x80, 0x80);   // a character device
        }
    }
}

TEST_F(CriticalErrorTest, AnswersBecomeActions)
{
    // This check has to come before answer_with, which installs the vector for the rest of the
    // test.
    EXPECT_EQ(dos_critical_error(EIO, DosOperation::read, "x"), CriticalAction::fail);   // no vector
    // The list follows the four expectations below in order: retry, ignore, fail, abort.
    answer_with({1, 0, 3, 2});
    EXPECT_EQ(dos_critical_error(EIO, DosOperation::read, "x"), CriticalAction::retry);
    EXPECT_EQ(dos_critical_error(EIO, DosOperation::read, "x"), CriticalAction::ignore);
    EXPECT_EQ(dos_critical_error(EIO, DosOperation::read, "x"), CriticalAction::fail);
    EXPECT_EQ(dos_critical_error(EIO, DosOperation::read, "x"), CriticalAction::fail);   // abort never ends the tool
    EXPECT_EQ(calls.size(), 4u);
    // A plain failure never reaches the handler.
    EXPECT_EQ(dos_critical_error(ENOENT, DosOperation::open_read, "x"), CriticalAction::fail);
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(CriticalErrorTest, OpenRetryIgnoreFail)
{
    std::string path = data_file("abc");
    struct Case {
        const char* name;
        int fault_count;   // 0: every try fails
        std::vector<int> answers;
        bool opens;
        // How many times the handler must be called. A retry that meets the fault again asks
        // again, so the answers 1, 1, 3 against a lasting fault make three questions.
        size_t asked;
    };
    const Case cases[] = {
        {"retry succeeds on the second try", 1, {1}, true, 1},
        {"retry meets the error again", 0, {1, 1, 3}, false, 3},
        {"fail", 1, {3}, false, 1},
        {"ignore gives no file", 1, {0}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh because a fault with count 0 never runs out, and because the
        // case that opens the file leaves its handle open, while the handle count at the end of
        // the loop expects a table that began empty.
        reset_dos_critical();
        reset_dos_files();
        dos_capture_stdout(&stdout_text);
        calls.clear();
        answer_with(c.answers);
        // The fault is matched against a part of the path, so the bare file name is enough for the
        // full scratch path.
        ASSERT_EQ(dos_inject_fault(DosOperation::open_read, "data.bin", EIO, c.fault_count), 1);
        int h = dos_open_read(path.c_str());
        EXPECT_EQ(h >= 0, c.opens);
        EXPECT_EQ(calls.size(), c.asked);
        // Each case in the table asks at least once, which this index relies on. A new case that
        // asks nothing would need its own branch.
        EXPECT_EQ(calls[0].error_code, 11);
        if (h >= 0) {
            char buffer[8] = {};
            EXPECT_EQ(dos_read(h, buffer, sizeof buffer), 3);
            EXPECT_STREQ(buffer, "abc");
        }
        // An open that was failed or ignored must not leave a handle behind.
        EXPECT_EQ(dos_open_handle_count(), c.opens ? 1 : 0);
    }
}

TEST_F(CriticalErrorTest, ReadRetryIgnoreFailNeverLoseOrMakeUpData)
{
    std::string bytes(3000, '\0');
    // The pattern repeats every 26 bytes, and 512 is not a multiple of 26 (512 = 19 * 26 + 18). A
    // read that wrongly started 512 bytes further on would begin with 's' instead of 'a' and fail
    // the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    std::string path = data_file(bytes);
    struct Case {
        const char* name;
        int answer;
        long first_result;
    };
    const Case cases[] = {
        {"retry reads it all", 1, 512},
        {"ignore transfers nothing", 0, 0},
        {"fail fails the call", 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        answer_with({c.answer});
        int h = dos_open_read(path.c_str());
        ASSERT_GE(h, 0);
        // Set after the open and with count 1: the first read meets the fault, while its retry and
        // the later read of the rest do not.
        dos_inject_fault(DosOperation::read, nullptr, EIO, 1);
        std::string got(512, '?');
        EXPECT_EQ(dos_read(h, got.data(), got.size()), c.first_result);
        EXPECT_EQ(calls.size(), 1u);
        if (c.first_result == 0) {
            EXPECT_EQ(got, std::string(512, '?'));   // nothing invented
        }
        // The next read starts where the file really stands: no byte lost, none repeated.
        size_t have = size_t(c.first_result > 0 ? c.first_result : 0);
        std::string rest(4000, '?');
        // The buffer is larger than the file, so this read runs to the end: 3000 - 512 = 2488
        // bytes after a retry, all 3000 after ignore or fail.
        long n = dos_read(h, rest.data(), rest.size());
        ASSERT_EQ(n, long(bytes.size() - have));
        // After ignore and fail the first part is empty, so the second read alone must return the
        // whole file from its first byte.
        EXPECT_EQ(got.substr(0, have) + rest.substr(0, size_t(n)), bytes);
        dos_close(h);
    }
}

TEST_F(CriticalErrorTest, FaultInTheMiddleOfABufferedFileKeepsWhatWasRead)
{
    // A read that needs more than the read-ahead holds meets the fault when it tops it up.
    std::string bytes(300000, 'x');
    bytes[299999] = 'z';
    std::string path = data_file(bytes);
    answer_with({3, 1});
    int h = dos_open_read(path.c_str());
    // 262100 is 44 bytes below 256 KiB (262144), so the 200-byte read that follows crosses that
    // mark.
    std::string got(262100, '?');
    ASSERT_EQ(dos_read(h, got.data(), got.size()), long(got.size()));
    // Two faults for two reads: the first is used up by the read answered with fail, the second by
    // the first try of the next read, whose retry then goes through.
    dos_inject_fault(DosOperation::read, nullptr, EIO, 2);
    std::string tail(1000, '?');
    EXPECT_EQ(dos_read(h, tail.data(), 200), -1);                   // fail: nothing handed out
    EXPECT_EQ(dos_read(h, tail.data(), tail.size()), 1000);         // retry once, then read on
    EXPECT_EQ(tail, std::string(1000, 'x'));
    EXPECT_EQ(calls.size(), 2u);
    dos_close(h);
}

TEST_F(CriticalErrorTest, WriteRetryIgnoreFailAndFullDisk)
{
    struct Case {
        const char* name;
        int host_errno;
        int answer;
        long result;
        const char* file;
        size_t asked;
    };
    // In the last case the answer 1 must stay unused. If a full disk did raise the question, the
    // retry would write all six bytes and the result would be 6 instead of 0.
    const Case cases[] = {
        {"retry writes it", EIO, 1, 6, "abcdef", 1},
        {"ignore writes nothing more", EIO, 0, 0, "", 1},
        {"fail fails the call", EROFS, 3, -1, "", 1},
        {"full disk is a short write", ENOSPC, 1, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        answer_with({c.answer});
        std::string path = scratch_file("out.sx1");
        // The cases share one file name. Truncating removes the "abcdef" left by the retry case,
        // without which the empty files expected afterwards could not be told apart.
        int h = dos_create_truncate(path.c_str());
        ASSERT_GE(h, 0);
        dos_inject_fault(DosOperation::write, "out.sx", c.host_errno, 1);
        EXPECT_EQ(dos_write(h, "abcdef", 6), c.result);
        EXPECT_EQ(calls.size(), c.asked);
        dos_close(h);
        EXPECT_EQ(read_file(path), c.file);
    }
}

TEST_F(CriticalErrorTest, RealFullDiskIsAShortWriteWithoutDialogue)
{
    answer_with({1});
    // On Linux each write to /dev/full fails with ENOSPC, so this takes the path of a real host
    // error instead of an injected one.
    int h = dos_open_append("/dev/full");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "abc", 3), 0);
    EXPECT_TRUE(calls.empty());
    dos_close(h);
}

// A record written in pieces must meet every fault as the same pieces written one by one:
// the same bytes in the file, the same dialogues, the same count of bytes that got there.
TEST_F(CriticalErrorTest, PiecesMeetFaultsAsSeparateWritesWould)
{
    // The record is 9 + 2 + 12 + 2 + 0 + 2 = 27 bytes. The empty piece checks that a write of no
    // bytes has the same effect in both forms.
    const DosPiece record[] = {
        {"pass1.sxa", 9}, {"\r\n", 2}, {"average 1.00", 12}, {"\r\n", 2}, {"", 0}, {"\r\n", 2},
    };
    struct Fault {
        int host_errno;
        int count;
    };
    struct Case {
        const char* name;
        // Set in this order, so ENOSPC followed by EIO lets the first piece meet the full disk and
        // a later one the write fault.
        std::vector<Fault> faults;
        // May hold more entries than a case uses; once it runs out, the vector answers fail.
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"no fault", {}, {}},
        {"ignore loses the first piece", {{EIO, 1}}, {0}},
        {"fail loses the first piece", {{EROFS, 1}}, {3}},
        {"retry twice", {{EIO, 2}}, {1, 1}},
        {"retry, then ignore", {{EIO, 2}}, {1, 0}},
        {"injected full disk", {{ENOSPC, 1}}, {}},
        {"a device that stays broken", {{EIO, 0}}, {3, 0, 1, 3, 0, 3, 0, 3}},
        {"full disk, then a write fault", {{ENOSPC, 1}, {EIO, 1}}, {0}},
    };
    struct Outcome {
        long reached;
        std::string file;
        // The error words of the dialogues in the order they were raised, so comparing two lists
        // compares both their number and their sequence.
        std::vector<uint16_t> words;
    };
    // Plays one case on a file of its own, either as one dos_write_pieces call or as one dos_write
    // per piece, and returns what can be compared between the two.
    auto run = [&](const Case& c, const char* name, bool together) {
        // Drops what the previous run left, above all a fault with count 0, which would otherwise
        // go on into this run.
        reset_dos_critical();
        calls.clear();
        answer_with(c.answers);
        std::string path = scratch_file(name);
        // The file is opened for appending, so bytes from an earlier case under the same name
        // would be counted again. On the first run there is nothing to remove, and the failure
        // does no harm.
        unlink(path.c_str());
        int h = dos_open_append(path.c_str());
        EXPECT_GE(h, 0);
        // ".rec" occurs in the names of both runs, so they meet the same faults.
        for (const Fault& f : c.faults) dos_inject_fault(DosOperation::write, ".rec", f.host_errno, f.count);
        long reached = 0;
        if (together) reached = dos_write_pieces(h, record);
        else
            for (const DosPiece& p : record) reached += std::max(0L, dos_write(h, p.data, p.count));
        // The faults are removed before the close, so the outcome reflects the writes alone.
        reset_dos_critical();
        dos_close(h);
        Outcome o{reached, read_file(path), {}};
        // The words are copied out because the next run clears calls.
        for (const Recorded& r : calls) o.words.push_back(r.error_word);
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome together = run(c, "together.rec", true);
        Outcome apart = run(c, "apart.rec", false);
        EXPECT_EQ(together.file, apart.file);
        EXPECT_EQ(together.reached, apart.reached);
        EXPECT_EQ(together.words, apart.words);
        // Agreement between the two runs is not enough, as both could report a wrong count; this
        // ties the count to the bytes really in the file.
        EXPECT_EQ(together.reached, long(together.file.size()));
    }
    // A fixed text guards against both forms losing or reordering the same bytes.
    EXPECT_EQ(run(cases[0], "whole.rec", true).file, "pass1.sxa\r\naverage 1.00\r\n\r\n");
}

// A disk that fills in the middle of a record: the host write stops inside a piece, and
// what follows meets the full disk as separate writes would (a file size limit stands in
// for the disk).
TEST_F(CriticalErrorTest, DiskFullInsideARecordKeepsWhatFits)
{
    answer_with({1});
    const DosPiece record[] = {{"pass1.sxa", 9}, {"\r\n", 2}, {"average 1.00", 12}, {"\r\n", 2}};
    std::string path = scratch_file("full.rec");
    int h = dos_open_append(path.c_str());
    ASSERT_GE(h, 0);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // Just the soft limit is lowered, so it can be raised again without privileges. 15 bytes hold
    // the first two pieces, 9 + 2, and four of the third: "aver".
    limit.rlim_cur = 15;
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    long reached = dos_write_pieces(h, record);
    // The limit holds for the whole process, so it is lifted right after the write, and before the
    // signal handler comes back.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    dos_close(h);
    EXPECT_EQ(reached, 15);
    EXPECT_EQ(read_file(path), "pass1.sxa\r\naver");
    EXPECT_TRUE(calls.empty()) << "a full disk raises no dialogue";
}

TEST_F(CriticalErrorTest, StandardOutputIsTheDeviceCon)
{
    dos_set_critical_error_vector(critical_error_handler);
    // Two faults match the two keys typed next; "kept" then finds none left and is written without
    // a question.
    dos_inject_fault(DosOperation::stdout_write, nullptr, EIO, 2);
    type_during_wait("rf");
    dos_stdout_text("lost");         // retry meets the second fault, then fail drops the text
    dos_stdout_text("kept");
    EXPECT_EQ(stdout_text, "kept");
    EXPECT_EQ(screen_row(0).substr(0, 7), " error ");
    EXPECT_EQ(screen_row(1).substr(0, 30), "write fault on device CON     ");
    EXPECT_EQ(screen_row(2).substr(0, 23), "R)etry I)gnore F)ail ?r");
    EXPECT_EQ(screen_row(2).substr(23, 7), " error ");   // the second dialogue starts at the cursor
    EXPECT_EQ(screen_row(3).substr(0, 30), "write fault on device CON     ");
    EXPECT_EQ(screen_row(4).substr(0, 23), "R)etry I)gnore F)ail ?f");
}

TEST_F(CriticalErrorTest, RealReadFaultFromProcessMemory)
{
    // Reading the process's own memory from address 0 fails with a real EIO.
    dos_set_critical_error_vector(critical_error_handler);
    struct Case {
        const char* keys;
        long result;
        // A typed key is shown as typed, in lower case here; the capital F is the answer given at
        // the end of input.
        const char* last_question;
    };
    const Case cases[] = {
        {"", -1, "R)etry I)gnore F)ail ?F"},
        {"i", 0, "R)etry I)gnore F)ail ?i"},
        {"r", -1, "R)etry I)gnore F)ail ?F"},   // retry meets the fault again; end of input fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The rows checked below count from the top of the screen, so each case needs an empty
        // one.
        reset_video();
        type_during_wait(c.keys);
        int h = dos_open_read("/proc/self/mem");
        ASSERT_GE(h, 0);
        char buffer[512];
        EXPECT_EQ(dos_read(h, buffer, sizeof buffer), c.result);
        EXPECT_EQ(screen_row(1).substr(0, 33), "read fault error reading drive C:");
        // Counts the dialogues. The second one begins on row 2, right behind the echoed key, and
        // so ends two rows lower, on row 4.
        int rows = c.keys[0] == 'r' ? 2 : 1;
        if (rows == 2) {
            EXPECT_EQ(screen_row(2).substr(0, 23), "R)etry I)gnore F)ail ?r");
            EXPECT_EQ(screen_row(3).substr(0, 33), "read fault error reading drive C:");
            EXPECT_EQ(screen_row(4).substr(0, 23), c.last_question);
        } else {
            EXPECT_EQ(screen_row(2).substr(0, 23), c.last_question);
        }
        dos_close(h);
    }
}

TEST_F(CriticalErrorTest, FailedOpenIsReportedByTheRunDriver)
{
    // Under DOS 3 the answer F fails the open; under DOS 2 it ignores the error, which
    // still leaves no file. Either way the driver reports it and the run goes on.
    for (int dos : {6, 2}) {
        SCOPED_TRACE(dos);
        reset_program_state();
        stdout_text.clear();
        dos_capture_stdout(&stdout_text);
        machine.dos_major = dos;
        // A name beginning with '/' would be read as an option.
        std::string path = std::filesystem::relative(data_file("")).string();
        dos_inject_fault(DosOperation::open_read, "data.bin", EIO, 1);
        const char* argv[] = {"orbiplot", path.c_str()};
        // A file that cannot be opened does not turn into an error code of the whole run.
        EXPECT_EQ(run(2, argv), 0);
        EXPECT_NE(stdout_text.find("could not open file " + path), std::string::npos) << stdout_text;
        EXPECT_GE(video.bell_count, 1u);   // the question was asked
    }
}

TEST_F(CriticalErrorTest, FaultSettings)
{
    struct Case {
        // Entries are separated by commas, each being operation:error:count with an optional path
        // part. The error is a name or a number, and the path part may itself contain colons.
        const char* text;
        int accepted;
    };
    const Case cases[] = {
        {"read:EIO:1", 1},
        {"write:EROFS:2:.sp", 1},
        {"open:5:0", 1},
        {"append:ENOSPC:1,stdout:EIO:3", 1},
        {"create:ENXIO:1:dir:with:colons", 1},
        {"", 1},
        {"read:EIO", 0},
        {"bogus:EIO:1", 0},
        {"read:EFOO:1", 0},
        {"read:EIO:x", 0},
        {"read:EIO:-1", 0},
        {"read:EIO:1,bad", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An accepted case leaves its faults set; without this a later refused case would find a
        // read fault that is not its own.
        reset_dos_critical();
        char error[256] = "";
        EXPECT_EQ(parse_fault_settings(c.text, error, sizeof error), c.accepted);
        if (!c.accepted) {
            EXPECT_STRNE(error, "");
            // A refused setting adds no fault, not even its valid first part.
            EXPECT_EQ(dos_injected_fault(DosOperation::read, "x"), 0);
        }
    }
    reset_dos_critical();
    char error[256];
    ASSERT_EQ(parse_fault_settings("write:EROFS:2:.sp,read:EIO:0", error, sizeof error), 1);
    EXPECT_EQ(dos_injected_fault(DosOperation::write, "pass.sx1"), 0);   // path part differs
    // The mismatch above used up nothing: with count 2, this call and the next both still get
    // EROFS.
    EXPECT_EQ(dos_injected_fault(DosOperation::write, "pass.sp1"), EROFS);
    EXPECT_EQ(dos_injected_fault(DosOperation::write, "pass.sp2"), EROFS);
    EXPECT_EQ(dos_injected_fault(DosOperation::write, "pass.sp3"), 0);   // count used up
    // Count 0 never runs out, so the same fault answers each time.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dos_injected_fault(DosOperation::read, "any"), EIO);
    EXPECT_EQ(dos_injected_fault(DosOperation::read, nullptr), EIO);     // no path part: everything
    // Opening for reading is an operation of its own and does not meet a fault set for read.
    EXPECT_EQ(dos_injected_fault(DosOperation::open_read, "any"), 0);
    reset_dos_critical();
    EXPECT_EQ(dos_injected_fault(DosOperation::read, "any"), 0);
}

}  // namespace
