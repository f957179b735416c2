// Inputs the fuzzers once failed on, replayed through the very harness functions the fuzz
// targets call: tests/fuzz_regressions/capture-* through the capture cycle (first byte the
// display choice, then the capture), decode-* through the decoder alone, growing-* through
// the recorded capture against the finished one (first byte the size of the appends). The
// seed corpora go through too, so the harness is known to pass on sound captures and to
// leave its scratch directory empty.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The files of `folder` whose names begin with `prefix`, in name order.
std::vector<fs::path> inputs_in(const fs::path& folder, const std::string& prefix)
{
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

const fs::path source_dir = ORBIPLOT_SOURCE_DIR;

using Harness = const char* (*)(const uint8_t*, size_t);

void replay(const std::vector<fs::path>& inputs, Harness harness)
{
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        std::string bytes = read_file(path.string());
        const char* failure = harness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
    }
}

size_t entries_in(const fs::path& folder)
{
    std::error_code ignored;
    return size_t(std::distance(fs::directory_iterator(folder, ignored), fs::directory_iterator()));
}

}  // namespace

using FuzzRegression = ProgramTest;

TEST_F(FuzzRegression, CaptureInputsThatOnceFailed)
{
    replay(inputs_in(source_dir / "tests/fuzz_regressions", "capture-"), fuzz_capture_cycle);
}

TEST_F(FuzzRegression, DecoderInputsThatOnceFailed)
{
    replay(inputs_in(source_dir / "tests/fuzz_regressions", "decode-"), fuzz_decode_frame);
}

TEST_F(FuzzRegression, SeedCapturesRunCleanAndLeaveNoFiles)
{
    auto seeds = inputs_in(source_dir / "fuzz/corpus/capture", "");
    // A seed list that failed to load would make the replay pass without running anything.
    ASSERT_GE(seeds.size(), 8u);
    const fs::path starting_directory = fs::current_path();
    replay(seeds, fuzz_capture_cycle);
    EXPECT_EQ(entries_in(fuzz_scratch_directory()), 0u) << "side files, spectrum files or the log were left behind";
    // Other tests of the binary use relative paths from where it started.
    EXPECT_EQ(fs::current_path(), starting_directory);
}

TEST_F(FuzzRegression, SeedCapturesReadWhileRecordedLeaveWhatTheFinishedFileLeaves)
{
    auto seeds = inputs_in(source_dir / "fuzz/corpus/capture", "");
    ASSERT_GE(seeds.size(), 8u);
    replay(seeds, fuzz_growing_capture);
    replay(inputs_in(source_dir / "tests/fuzz_regressions", "growing-"), fuzz_growing_capture);
    EXPECT_EQ(entries_in(fuzz_scratch_directory()), 0u);
}

TEST_F(FuzzRegression, DegenerateInputs)
{
    // The empty input has no choice byte; a lone choice byte is an empty capture; a FEND
    // alone opens a frame that the end of the file cuts off at once.
    const std::vector<std::string> captures = {"", std::string(1, '\0'), std::string(1, '\x05'),
                                               std::string("\x02\xC0", 2), std::string("\x01\xC0\xC0\xC0", 4)};
    for (const auto& bytes : captures) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const char* failure = fuzz_capture_cycle(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
        failure = fuzz_decode_frame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
        failure = fuzz_growing_capture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
    }
}
