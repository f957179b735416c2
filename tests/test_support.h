// Shared test fixtures: every test starts from the power-on machine and the start-of-run
// state of every program-wide record, and can run the built binary.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Standard output of the program (DOS handle 1), collected since SetUp.
    std::string stdout_text;
    // Standard error of the program (DOS handle 2): the results it lost.
    std::string stderr_text;
    // A fresh scratch directory for files of this test.
    std::string scratch;
    std::string scratch_file(const std::string& name) const { return scratch + "/" + name; }
};

// For death tests of the paths that end the process (dos_terminate): when the process
// ends, standard output as the program wrote it and the number of DOS handles still open
// are written to standard error as "[stdout:...][handles:N]", for EXPECT_EXIT to match
// with exit_report(). Call it inside the statement of EXPECT_EXIT, in a ProgramTest.
void report_at_exit(const std::string* captured_stdout);
std::string exit_report(const std::string& expected_stdout, int handles = 0);

// The text of row `row` of the emulated screen's character cells, trailing spaces kept.
std::string screen_row(int row);

// Whole-file helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Keys that arrive only once a key read waits, one per wait (keys queued before a
// critical error are flushed by its handler, so they cannot simply be pushed first).
void type_during_wait(const std::vector<uint8_t>& keys);
inline void type_during_wait(const std::string& keys)
{
    type_during_wait(std::vector<uint8_t>(keys.begin(), keys.end()));
}

// In a forked child: changes to `cwd` and executes the built orbiplot with `args` and an
// environment of `environment` only. Never returns (126: no such directory, 127: no exec).
[[noreturn]] void exec_orbiplot(const std::vector<std::string>& args, std::vector<std::string> environment,
                                const std::string& cwd);

struct ProcessResult {
    int status;          // exit status, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
};
// Runs the built orbiplot with `args`, a clean environment plus `env` ("NAME=value"),
// standard input from /dev/null (or `input` when given), in `cwd`.
ProcessResult run_orbiplot(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                           const std::string& cwd = ".", const std::string* input = nullptr);
