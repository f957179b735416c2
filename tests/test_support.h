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

struct ProcessResult {
    int status;          // exit status, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
};
// Runs the built orbiplot with `args`, a clean environment plus `env` ("NAME=value"),
// standard input from /dev/null (or `input` when given), in `cwd`.
ProcessResult run_orbiplot(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                           const std::string& cwd = ".", const std::string* input = nullptr);
