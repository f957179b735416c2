// Inputs the fuzzers once failed on, replayed through the very harness functions the fuzz
// targets call: tests/fuzz_regressions/capture-* through the run over one capture (first
// byte the display choice, then the capture), multi-* through the run over several,
// decode-* through the decoder alone, growing-* through the recorded capture against the
// finished one (first byte the size of the appends), recorder-* through orbirx's recorder
// (first byte the gap, then its op codes). The seed corpora go through too: the
// capture runs each both with its files in memory, as the fuzzers run them, and on the
// disk, and the two must leave the same standard output and the same files, so what the
// fuzzers find holds for real files; the recorder's seeds must hold as they do under its
// fuzzer.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "orbirx_fuzz_harness.h"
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

TEST_F(FuzzRegression, MultiCaptureInputsThatOnceFailed)
{
    replay(inputs_in(source_dir / "tests/fuzz_regressions", "multi-"), fuzz_capture_cycles);
}

TEST_F(FuzzRegression, DecoderInputsThatOnceFailed)
{
    replay(inputs_in(source_dir / "tests/fuzz_regressions", "decode-"), fuzz_decode_frame);
}

TEST_F(FuzzRegression, RecorderInputsThatOnceFailed)
{
    auto inputs = inputs_in(source_dir / "tests/fuzz_regressions", "recorder-");
    ASSERT_FALSE(inputs.empty());
    replay(inputs, fuzz_recorder_run);
}

TEST_F(FuzzRegression, RecorderSeedsHold)
{
    auto seeds = inputs_in(source_dir / "fuzz/corpus/recorder", "");
    ASSERT_GE(seeds.size(), 8u);
    replay(seeds, fuzz_recorder_run);
}

TEST_F(FuzzRegression, SeedsRunCleanAndAlikeInMemoryAndOnDisk)
{
    const fs::path starting_directory = fs::current_path();
    for (bool several : {false, true}) {
        auto seeds = inputs_in(source_dir / (several ? "fuzz/corpus/multi_capture" : "fuzz/corpus/capture"), "");
        // A seed list that failed to load would make the replay pass without running anything.
        ASSERT_GE(seeds.size(), 8u);
        for (const auto& path : seeds) {
            SCOPED_TRACE(path.filename().string());
            std::string bytes = read_file(path.string());
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            FuzzOutcome in_memory, on_disk;
            const char* failure = fuzz_capture_run(several, FuzzFiles::memory, data, bytes.size(), &in_memory);
            EXPECT_EQ(failure, nullptr) << failure;
            failure = fuzz_capture_run(several, FuzzFiles::disk, data, bytes.size(), &on_disk);
            EXPECT_EQ(failure, nullptr) << failure;
            EXPECT_EQ(in_memory.standard_output, on_disk.standard_output);
            EXPECT_EQ(in_memory.standard_error, on_disk.standard_error);
            EXPECT_EQ(in_memory.files, on_disk.files);
        }
    }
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
        failure = fuzz_capture_cycles(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
        failure = fuzz_decode_frame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
        failure = fuzz_growing_capture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, nullptr) << failure;
    }
}
