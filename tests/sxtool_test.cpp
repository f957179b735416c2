// sxtool against the spectrum files orbiplot itself writes from synthesized captures:
// its figures equal orbiplot's logged status line, a merge of two partial receptions
// equals the file of both captures read as one, the CSV and the picture hold every
// channel, and damaged files and existing outputs are refused with nothing written.
// Names that are no spectrum file at all (devices, FIFOs, huge files) are refused unread
// and without waiting, outputs other than regular files are never replaced, and a write
// that fails leaves the earlier file as it was.
#include <fcntl.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "capture_synth.h"
#include "format/calibration.h"
#include "format/spectrum_figures.h"
#include "format/spectrum_layout.h"
#include "results/statistics.h"
#include "results_test_support.h"
#include "sxtool_support.h"

namespace {

// Splits at line feeds and drops a carriage return before one, so text with either line ending
// compares alike. A final line feed adds no empty last line, which the CSV tests need when they
// compare the number of rows. Empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Names in the scratch directory other than the test's own files: a failed command must
// leave no temporary file behind.
std::vector<std::string> names_in(const std::string& dir)
{
    // Sorted because a directory is read in no particular order, and the tests compare a list
    // taken before a command with one taken after it. A subdirectory appears by its name; what
    // lies inside it is not compared.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Works out the linear calibration from the shared constants with three decimals, the form in
// which info and csv print it. Channel 0 gives the offset alone, the 168.782 that some tests state
// outright.
std::string wavelength_text(uint32_t channel)
{
    char text[32];
    snprintf(text, sizeof text, "%.3f", channel * calibration_slope + calibration_offset);
    return text;
}

// Pairs the two programs: orbiplot reads a synthesized capture and saves a spectrum file in the
// scratch directory, then sxtool works on it from the same directory. The inputs are therefore
// files as orbiplot really writes them, and tests that need damage alter a copy of the bytes.
class SxtoolTest : public ProgramTest {
protected:
    // Writes the capture of `plan` as `name`.raw, lets orbiplot read it in batch mode with
    // logging, and returns the bytes of the spectrum file it saved.
    std::string orbiplot_spectrum(const std::string& name, const SynthPlan& plan)
    {
        write_file(scratch_file(name + ".raw"), synth_capture(plan));
        return orbiplot_file(name, plan.number);
    }
    // Reads a capture already in the scratch directory, so a test may write its own bytes there
    // first. The number must be the one the capture's frames carry, since it selects the
    // extension: 12 gives .sxc. The checks are EXPECT because a gtest ASSERT returns without a
    // value and does not compile in a function that returns a string.
    std::string orbiplot_file(const std::string& name, int number)
    {
        ProcessResult r = run_orbiplot({"/t", "/b", "/l", "./" + name + ".raw"}, {}, scratch);
        EXPECT_EQ(r.status, 0) << r.out;
        char extension[8];
        snprintf(extension, sizeof extension, ".sx%x", number);
        std::string path = scratch_file(name + extension);
        EXPECT_TRUE(file_exists(path)) << r.out;
        return read_file(path);
    }
    ProcessResult sxtool(const std::vector<std::string>& args) { return run_sxtool(args, scratch); }
};

// The second line of spectrum.log is orbiplot's status line, and info must print it word for word
// as its exact figures. The stored figures are a separate thing: bytes 253 to 255 of the header
// block, which hold whole numbers.
TEST_F(SxtoolTest, InfoFiguresEqualOrbiplotStatusLine)
{
    struct Case {
        const char* name;
        SynthPlan plan;
        const char* header_line;
    };
    SynthPlan complete;
    SynthPlan partial;
    partial.seed = 7;
    partial.first_block = 3;
    partial.end_block = 11;
    partial.missing_percent = 30;
    partial.shuffle = true;
    partial.repeat_percent = 20;
    SynthPlan headless;
    headless.header = false;
    headless.number = 12;
    headless.missing_chunks = {0, 1, 2, 63};
    SynthPlan wide;  // past 1315 present chunks, where 32-bit sums would no longer hold
    wide.first_block = 0;
    // 255 blocks of 16 slots are 4080 chunks; with about 5 percent left out some 3870 remain, well
    // past 1315.
    wide.end_block = 255;
    wide.missing_percent = 5;
    const Case cases[] = {
        {"complete", complete, "  header text:      Spectrum 3  blocks 0-4"},
        {"partial_shuffled", partial, "  header text:      Spectrum 3  blocks 3-11"},
        {"no_header", headless, "  header text:      header not found"},
        {"wide_range", wide, "  header text:      Spectrum 3  blocks 0-255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status line is taken from a fixed position in the log, so lines of the case before
        // must not be in the file.
        std::filesystem::remove(scratch_file("spectrum.log"));
        std::string bytes = orbiplot_spectrum(c.name, c.plan);
        std::vector<std::string> log = lines_of(read_file(scratch_file("spectrum.log")));
        ASSERT_GE(log.size(), 2u);
        char extension[8];
        snprintf(extension, sizeof extension, ".sx%x", c.plan.number);
        ProcessResult r = sxtool({"info", std::string(c.name) + extension});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  exact figures:    " + log[1] + "\n"), std::string::npos) << r.out << log[1];
        EXPECT_NE(r.out.find(std::string(c.header_line)), std::string::npos) << r.out;
        char stored[96];
        // The casts keep bytes above 127 positive. Where char is signed, a stored 200 would
        // otherwise print as 4294967240.
        snprintf(stored, sizeof stored, "  stored figures:   average %u  stddev %u  percent complete %u\n",
                 uint8_t(bytes[253]), uint8_t(bytes[254]), uint8_t(bytes[255]));
        EXPECT_NE(r.out.find(stored), std::string::npos) << r.out;
    }
}

// The default plan has 4 blocks, so 64 chunks of 128 channels. Neighbouring gaps join into one
// line: chunks 5 to 7 are channels 5 x 128 = 640 to 8 x 128 - 1 = 1023. With 59 of 64 chunks
// present the share is 92.1875 percent, which is cut to 92.18 and not rounded to 92.19.
TEST_F(SxtoolTest, InfoListsMissingChunksAsChannelsAndAngstroms)
{
    SynthPlan plan;
    plan.missing_chunks = {0, 5, 6, 7, 63};
    orbiplot_spectrum("gaps", plan);
    ProcessResult r = sxtool({"info", "gaps.sx3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  present chunks:   59 of 64 (92.18 percent complete)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  missing chunks:   0: channels 0-127 (168.782-" + wavelength_text(127) + " angstroms)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  missing chunks:   5-7: channels 640-1023 (" + wavelength_text(640) + "-" +
                         wavelength_text(1023) + " angstroms)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  missing chunks:   63: channels 8064-8191"), std::string::npos) << r.out;

    orbiplot_spectrum("whole", SynthPlan{});
    r = sxtool({"info", "whole.sx3", "gaps.sx3"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("whole.sx3\n"), std::string::npos);
    EXPECT_NE(r.out.find("  missing chunks:   none\n"), std::string::npos);
    EXPECT_NE(r.out.find("\ngaps.sx3\n"), std::string::npos);
}

// The file orbiplot makes of both captures in one run is the reference, and the merge must equal
// it byte for byte, header included. In the first case no chunk is missing from both files, so the
// result is complete. In the second the header text can come from the second file alone. In the
// third, chunk 10 is missing from both and stays missing.
TEST_F(SxtoolTest, MergeOfPartialReceptionsEqualsBothCapturesReadAsOne)
{
    struct Case {
        const char* name;
        bool first_has_header;
        std::vector<int> first_missing, second_missing;
    };
    const Case cases[] = {
        {"complementary", true, {1, 3, 5, 7, 9, 11, 13, 15, 40, 41, 42}, {0, 2, 4, 6, 8, 10, 12, 14, 20, 21, 63}},
        {"header_only_in_second", false, {0, 1, 2, 3, 4, 5, 6, 7}, {30, 31, 32, 33, 34, 35}},
        {"both_lack_a_chunk", true, {9, 10}, {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthPlan first, second;
        first.header = c.first_has_header;
        first.shuffle = true;
        first.missing_chunks = c.first_missing;
        second.seed = 99;
        second.missing_chunks = c.second_missing;
        std::string one = synth_capture(first), two = synth_capture(second);
        write_file(scratch_file("one.raw"), one);
        write_file(scratch_file("two.raw"), two);
        // KISS frames carry their own delimiters, so two captures put end to end read as one
        // longer capture.
        write_file(scratch_file("both.raw"), one + two);
        orbiplot_file("one", 3);
        orbiplot_file("two", 3);
        std::string both = orbiplot_file("both", 3);
        // Where both files hold a chunk they agree, as the empty error text confirms, so either
        // preference must give the same bytes.
        for (const char* prefer : {"--prefer=first", "--prefer=last"}) {
            std::filesystem::remove(scratch_file("merged.sx3"));
            ProcessResult r = sxtool({"merge", prefer, "merged.sx3", "one.sx3", "two.sx3"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(read_file(scratch_file("merged.sx3")) == both) << prefer;
        }
    }
}

TEST_F(SxtoolTest, MergeReportsDifferingChunkAndKeepsTheChosenOne)
{
    SynthPlan plan;
    orbiplot_spectrum("a", plan);
    std::string changed = read_file(scratch_file("a.sx3"));
    // The header block has 258 bytes, the presence map 2 for each of the 4 blocks, and the samples
    // follow: chunk 5 starts at 258 + 8 + 640 = 906. The byte changed is 923, channel 657, inside
    // the reported range 640-767.
    const size_t chunk5 = 258 + 2 * 4 + 5 * 128;
    changed[chunk5 + 17] = char(changed[chunk5 + 17] ^ 0x40);
    write_file(scratch_file("b.sx3"), changed);
    std::string original = read_file(scratch_file("a.sx3"));

    ProcessResult r = sxtool({"merge", "first.sx3", "a.sx3", "b.sx3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("chunk 5 (channels 640-767)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kept a.sx3"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(scratch_file("first.sx3")) == original);

    r = sxtool({"merge", "--prefer=last", "last.sx3", "a.sx3", "b.sx3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kept b.sx3"), std::string::npos) << r.err;
    std::string last = read_file(scratch_file("last.sx3"));
    // The header is left out of the comparison: b.sx3 still carries the figures of the unchanged
    // samples, while the merge writes new ones. Behind the header, map and samples must be those
    // of b.sx3, the last file named.
    EXPECT_EQ(last.substr(258), changed.substr(258));
    // The figures follow the samples kept: recomputed, not copied from either file.
    SpectrumFigures figures;
    // 64 slots take 8 map bytes at one bit a slot, so the samples start at 266.
    std::string map = last.substr(258, 8), samples = last.substr(266);
    ASSERT_EQ(compute_spectrum_figures(reinterpret_cast<const uint8_t*>(map.data()),
                                       reinterpret_cast<const uint8_t*>(samples.data()), 4, &figures),
              1);
    EXPECT_EQ(uint8_t(last[253]), rounded_figure_byte(figures.average_x100));
    EXPECT_EQ(uint8_t(last[254]), rounded_figure_byte(figures.stddev_x100));
}

// The statuses separate the causes: 1 for a wrong command line, 2 for an input that cannot be
// used, 3 for block ranges that differ, 4 for an output that cannot be written. After each refusal
// out.sx3 and the list of names must be as before; a half-written output or a leftover temporary
// file would show there.
TEST_F(SxtoolTest, MergeNeverOverwritesWithoutForceAndLeavesNothingOnError)
{
    orbiplot_spectrum("a", SynthPlan{});
    SynthPlan other;
    other.first_block = 1;
    other.end_block = 5;
    orbiplot_spectrum("other", other);
    std::string a = read_file(scratch_file("a.sx3"));
    write_file(scratch_file("out.sx3"), "keep me");
    write_file(scratch_file("short.sx3"), a.substr(0, 100));
    // Taken after the last input is written; otherwise the inputs themselves would count as
    // leftovers.
    std::vector<std::string> before = names_in(scratch);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"existing_output", {"merge", "out.sx3", "a.sx3"}, 4, "out.sx3 exists; give --force"},
        {"ranges_differ", {"merge", "new.sx3", "a.sx3", "other.sx3"}, 3, "has blocks 1-5 but a.sx3 has blocks 0-4"},
        {"damaged_input", {"merge", "new.sx3", "a.sx3", "short.sx3"}, 2, "short.sx3: too short"},
        {"missing_input", {"merge", "new.sx3", "a.sx3", "none.sx3"}, 2, "none.sx3: cannot open"},
        {"missing_directory", {"merge", "no/such/dir/new.sx3", "a.sx3"}, 4, "cannot create a temporary file"},
        {"no_inputs", {"merge", "new.sx3"}, 1, "at least one spectrum file"},
        {"bad_option", {"merge", "--prefer=middle", "new.sx3", "a.sx3"}, 1, "--prefer takes first or last, not middle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = sxtool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(scratch_file("out.sx3")), "keep me");
        EXPECT_EQ(names_in(scratch), before);
    }
    // The merge of one file is that file, so the forced output must equal a.sx3. The names stay
    // the same because out.sx3 was there already.
    ProcessResult r = sxtool({"merge", "--force", "out.sx3", "a.sx3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(scratch_file("out.sx3")) == a);
    EXPECT_EQ(names_in(scratch), before);
}

// Each kind of damage goes to four commands, which must agree: status 2, nothing on standard
// output, no output file. The lengths stand right at the limits. 257 bytes is one short of a
// header block, and the range 0-4 needs exactly 258 + 4 x 2050 = 8458 bytes, so one byte less or
// more is refused.
TEST_F(SxtoolTest, DamagedFilesAreRefusedByEveryCommand)
{
    SynthPlan plan;
    plan.missing_chunks = {4};
    std::string good = orbiplot_spectrum("good", plan);
    std::string inverted = good;  // first block 5 above end block 2, yet blocks follow
    inverted[256] = 5;
    inverted[257] = 2;
    std::string unsigned_stats = good;  // present chunks, but no statistics in the header
    unsigned_stats[252] = 'x';
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "too short for a spectrum file (0 bytes"},
        {"too_short", good.substr(0, 257), "too short for a spectrum file (257 bytes"},
        {"one_byte_missing", good.substr(0, good.size() - 1), "does not match its block range 0-4"},
        {"one_byte_extra", good + "x", "does not match its block range 0-4"},
        {"first_above_end_with_blocks", inverted, "block range 5-2 (0 blocks: 258 bytes)"},
        {"not_written_by_statistics", unsigned_stats, "not a spectrum file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(scratch_file("bad.sx3"), c.bytes);
        for (std::vector<std::string> args : {std::vector<std::string>{"info", "bad.sx3"},
                                              std::vector<std::string>{"csv", "bad.sx3"},
                                              std::vector<std::string>{"png", "bad.sx3", "bad.png"},
                                              std::vector<std::string>{"merge", "m.sx3", "good.sx3", "bad.sx3"}}) {
            SCOPED_TRACE(args[0]);
            ProcessResult r = sxtool(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(file_exists(scratch_file("bad.png")));
            EXPECT_FALSE(file_exists(scratch_file("m.sx3")));
        }
    }
    // info goes on with the other files, and still reports the failure.
    ProcessResult r = sxtool({"info", "bad.sx3", "good.sx3"});
    // bad.sx3 still holds the bytes of the last case. One refused file decides the status,
    // although the good one named after it is reported in full.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("good.sx3\n"), std::string::npos);
}

// A range without blocks needs no bytes beyond the 258 of the header, so the length fits. The
// range 9-7 passes for the same reason; the inverted range 5-2 in
// DamagedFilesAreRefusedByEveryCommand is refused because blocks follow its header.
TEST_F(SxtoolTest, EmptyRangeFilesAreValid)
{
    // orbiplot saves the header block alone for a range of no blocks, with the reset's
    // 01h fill where the statistics found nothing to write.
    std::string header(258, '\x01');
    header[256] = 7;
    header[257] = 7;
    write_file(scratch_file("empty.sx3"), header);
    header[256] = 9;  // an inverted range has no blocks either
    write_file(scratch_file("inverted.sx3"), header);
    for (const char* name : {"empty.sx3", "inverted.sx3"}) {
        SCOPED_TRACE(name);
        ProcessResult r = sxtool({"info", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("(0 blocks, 0 chunk slots)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  exact figures:    none (no chunk present)"), std::string::npos) << r.out;
        r = sxtool({"csv", name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "channel,wavelength_angstrom,value\n");
    }
}

TEST_F(SxtoolTest, FilesWithoutPresentChunksAreValidAsOrbiplotWritesThem)
{
    // A spectrum is saved once a frame was counted, even when no chunk was stored: here
    // a frame of spectrum 5 is counted (it goes to a side file), and a data frame of
    // spectrum 3 just past the end of its range adopts the range but is not stored.
    const std::string header = synth_kiss_frame(synth_header_frame(3, 0, 4));
    SynthFrame past_the_range;
    past_the_range.destination_ssid = 3;
    const uint8_t samples[128] = {};
    // The range 2-5 has 3 blocks and so slots 0 to 47; slot 48 is the first one past it.
    past_the_range.information = synth_data_information(synth_chunk_address(2, 48), 2, 5, samples);
    const std::string range = synth_kiss_frame(past_the_range);
    const std::string counted = synth_kiss_frame(synth_chunk_frame(5, 0, 4, 0));
    struct Case {
        const char* name;
        std::string capture;
        size_t length;
        const char* header_line;
    };
    // The range comes from the data frame and not from the text: the file has the 3 blocks of 2-5,
    // each with 2 map bytes and 2048 sample bytes, while its text names 0-4. Without a data frame
    // of spectrum 3 no range is adopted, and the header block stands alone.
    const Case cases[] = {
        {"header_text_and_range", header + range + counted, 258 + 3 * 2050, "Spectrum 3  blocks 0-4"},
        {"range_alone", range + counted, 258 + 3 * 2050, "header not found"},
        {"header_text_alone", header + counted, 258, "Spectrum 3  blocks 0-4"},
    };
    // Keeps the bytes orbiplot wrote, so that three of the near misses below differ from a valid
    // file in a single byte.
    std::map<std::string, std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(scratch_file(std::string(c.name) + ".raw"), c.capture);
        std::string bytes = written[c.name] = orbiplot_file(c.name, 3);
        ASSERT_EQ(bytes.size(), c.length);
        std::string name = std::string(c.name) + ".sx3";
        ProcessResult r = sxtool({"info", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.header_line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  stored figures:   none"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  exact figures:    none (no chunk present)"), std::string::npos) << r.out;
        // Nothing to add up: the merge of the file alone is the file itself.
        ASSERT_EQ(sxtool({"merge", "m" + name, name}).status, 0);
        EXPECT_TRUE(read_file(scratch_file("m" + name)) == bytes);
    }

    // Headers orbiplot never leaves behind without statistics.
    std::string with_text = written["header_text_and_range"], fill = written["range_alone"];
    struct Near {
        const char* name;
        std::string bytes;
    };
    // A file without present chunks has no statistics to be recognised by, so the rest of the
    // header must look just as orbiplot leaves it. The all-zero block has the right length for its
    // range 0-0; it is refused for its content, since the fill is 01 and not 00.
    std::vector<Near> near_misses = {
        {"byte_251_neither_nul_nor_fill", with_text},
        {"byte_254_not_fill", with_text},
        {"text_without_the_nul_behind_it", fill},
        {"all_zero_header_block", std::string(258, '\0')},
    };
    near_misses[0].bytes[251] = 'x';
    near_misses[1].bytes[254] = 0;
    near_misses[2].bytes[10] = 'S';
    for (const Near& c : near_misses) {
        SCOPED_TRACE(c.name);
        write_file(scratch_file("near.sx3"), c.bytes);
        ProcessResult r = sxtool({"info", "near.sx3"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("near.sx3: not a spectrum file"), std::string::npos) << r.err;
    }
}

// The limit follows from the widest range, 0-255: 258 + 255 x 2050 = 523008 bytes. Status 2 also
// shows that sxtool did not wait, because run_sxtool's alarm would end a waiting process after 30
// s and return 128 + SIGALRM instead.
TEST_F(SxtoolTest, NamesThatAreNoSmallRegularFileAreRefusedUnread)
{
    // Each of these was read whole before (a FIFO without a writer waited for ever,
    // /dev/zero or a huge sparse file ran out of memory); now each is refused at once.
    ASSERT_EQ(mkdir(scratch_file("dir.sx3").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(scratch_file("fifo.sx3").c_str(), 0644), 0);
    // Sets the length without writing data, so the 16 GiB file takes almost no disk space.
    // truncate needs the file to exist, hence the empty write_file before each call. A failed
    // ASSERT in here leaves the lambda, not the test.
    auto sparse = [&](const char* name, off_t size) { ASSERT_EQ(truncate(scratch_file(name).c_str(), size), 0); };
    write_file(scratch_file("huge.sx3"), "");
    sparse("huge.sx3", off_t(16) << 30);
    write_file(scratch_file("over.sx3"), "");
    sparse("over.sx3", 523009);
    write_file(scratch_file("largest.sx3"), "");
    sparse("largest.sx3", 523008);
    orbiplot_spectrum("good", SynthPlan{});
    struct Case {
        const char* name;
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"directory", "dir.sx3", "dir.sx3: not a regular file (a directory)"},
        {"fifo_without_writer", "fifo.sx3", "fifo.sx3: not a regular file (a FIFO)"},
        {"endless_device", "/dev/zero", "/dev/zero: not a regular file (a character device)"},
        {"sparse_16_gib", "huge.sx3", "huge.sx3: too large for a spectrum file (17179869184 bytes, the largest is 523008)"},
        {"one_byte_over_the_largest", "over.sx3", "over.sx3: too large for a spectrum file (523009 bytes"},
        // The largest length is read, and found not to match its (zero) header.
        {"the_largest_length", "largest.sx3", "largest.sx3: length 523008 does not match its block range 0-0"},
    };
    std::vector<std::string> before = names_in(scratch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::vector<std::string> args : {std::vector<std::string>{"info", c.path},
                                              std::vector<std::string>{"csv", c.path},
                                              std::vector<std::string>{"png", c.path, "out.png"},
                                              std::vector<std::string>{"merge", "m.sx3", "good.sx3", c.path}}) {
            SCOPED_TRACE(args[0]);
            ProcessResult r = sxtool(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(names_in(scratch), before);
        }
    }
}

// The kind of the output is checked whatever --force says: the directory is refused with the same
// words with and without it. The link is refused although it points to a.sx3, which is a regular
// file.
TEST_F(SxtoolTest, OutputsOtherThanRegularFilesAreNeverReplaced)
{
    std::string a = orbiplot_spectrum("a", SynthPlan{});
    ASSERT_EQ(mkdir(scratch_file("dir.sx3").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.sx3", scratch_file("link.sx3").c_str()), 0);
    ASSERT_EQ(mkfifo(scratch_file("fifo.png").c_str(), 0644), 0);
    // The device number is noted first, so that after the commands /dev/full can be shown to be
    // the same device and not a regular file renamed over it. That could really happen when the
    // tests run with the rights to write in /dev.
    struct stat full_before;
    ASSERT_EQ(stat("/dev/full", &full_before), 0);
    std::vector<std::string> before = names_in(scratch);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"device_as_merge_output", {"merge", "--force", "/dev/full", "a.sx3"}, "/dev/full is a character device"},
        {"device_as_picture", {"png", "a.sx3", "/dev/full"}, "/dev/full is a character device"},
        {"directory", {"merge", "--force", "dir.sx3", "a.sx3"}, "dir.sx3 is a directory"},
        {"symbolic_link", {"merge", "--force", "link.sx3", "a.sx3"}, "link.sx3 is a symbolic link"},
        {"fifo", {"png", "a.sx3", "fifo.png"}, "fifo.png is a FIFO"},
        {"directory_without_force", {"merge", "dir.sx3", "a.sx3"}, "dir.sx3 is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = sxtool(c.args);
        EXPECT_EQ(r.status, 4);
        EXPECT_NE(r.err.find(std::string(c.message) + ", not a regular file"), std::string::npos) << r.err;
        EXPECT_EQ(names_in(scratch), before);
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, full_before.st_rdev);
    EXPECT_TRUE(std::filesystem::is_directory(scratch_file("dir.sx3")));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch_file("link.sx3")));
    EXPECT_TRUE(std::filesystem::is_fifo(scratch_file("fifo.png")));
    // An output written through the link would have changed its target.
    EXPECT_TRUE(read_file(scratch_file("a.sx3")) == a);
}

// The outputs go to a file system of 64 KB that is full before sxtool starts. Both commands would
// replace an existing file, so they must write the new one completely before they give up the old
// one. The merge of 40 blocks takes 258 + 40 x 2050 = 82258 bytes and would not fit even into the
// empty file system.
TEST_F(SxtoolTest, AWriteThatFailsLeavesTheEarlierFileAndNoTemporary)
{
    SynthPlan wide;
    wide.end_block = 40;
    orbiplot_spectrum("w", wide);
    std::string small = scratch_file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    // mount needs privileges that a test run may lack; the test is then skipped and not failed.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << strerror(errno);
    // Unmounts when the test body is left, also through a failed ASSERT, which returns from it.
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{small};
    write_file(small + "/out.sx3", "the earlier merge");
    write_file(small + "/out.png", "the earlier picture");
    {
        // The rest of the file system filled, so the first write of a new file fails.
        int fd = open((small + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'f');
        // A short write near the end still counts as progress; the loop stops at the -1 of a full
        // file system.
        while (write(fd, block.data(), block.size()) > 0) {}
        close(fd);
    }
    std::vector<std::string> before = names_in(small);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* output;
        const char* earlier;
    };
    const Case cases[] = {
        {"merge", {"merge", "--force", "small/out.sx3", "w.sx3"}, "small/out.sx3", "the earlier merge"},
        {"png", {"png", "w.sx3", "small/out.png"}, "small/out.png", "the earlier picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = sxtool(c.args);
        EXPECT_EQ(r.status, 4);
        EXPECT_NE(r.err.find(c.output), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(strerror(ENOSPC)), std::string::npos) << r.err;
        // One line feed means one message: the failure is reported once, with the output's name
        // and the system's reason on the same line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_file(scratch_file(c.output)), c.earlier);
        EXPECT_EQ(names_in(small), before);
    }
}

// The range 10-13 has 48 chunks; without 0, 20 and 47 there are 45, so 45 x 128 rows follow the
// heading. Channels count from the file's own first block and not from block 0. With chunk 0
// missing the first row is channel 128, and with chunk 47 missing the last is 47 x 128 - 1 = 6015.
TEST_F(SxtoolTest, CsvHasOneRowPerChannelOfPresentChunks)
{
    SynthPlan plan;
    plan.first_block = 10;
    plan.end_block = 13;
    plan.missing_chunks = {0, 20, 47};
    std::string bytes = orbiplot_spectrum("c", plan);
    const size_t samples_at = 258 + 2 * 3;
    const uint32_t channels = 3 * 2048;

    ProcessResult r = sxtool({"csv", "c.sx3"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 1u + 45 * 128);
    EXPECT_EQ(rows[0], "channel,wavelength_angstrom,value");
    EXPECT_EQ(rows[1], "128," + wavelength_text(128) + "," + std::to_string(uint8_t(bytes[samples_at + 128])));
    EXPECT_EQ(rows.back(), "6015," + wavelength_text(6015) + "," + std::to_string(uint8_t(bytes[samples_at + 6015])));
    // Rows 1 to 2432 are chunks 1 to 19, so row 2433 must jump to chunk 21, whose first channel is
    // 21 x 128 = 2688.
    EXPECT_EQ(rows[1 + 19 * 128 - 1 + 1].substr(0, 5), "2688,");  // chunk 20 left out

    r = sxtool({"csv", "--missing=mark", "c.sx3"});
    ASSERT_EQ(r.status, 0) << r.err;
    rows = lines_of(r.out);
    // With --missing=mark no channel is left out, so row n + 1 is channel n. A channel of an
    // absent chunk keeps its number and wavelength and has an empty value: 2560 is the first of
    // chunk 20, while 2559, the last of chunk 19, still has its sample.
    ASSERT_EQ(rows.size(), 1u + channels);
    EXPECT_EQ(rows[1], "0,168.782,");
    EXPECT_EQ(rows[channels], "6143," + wavelength_text(6143) + ",");
    EXPECT_EQ(rows[1 + 2560], "2560," + wavelength_text(2560) + ",");
    EXPECT_EQ(rows[1 + 2559], "2559," + wavelength_text(2559) + "," + std::to_string(uint8_t(bytes[samples_at + 2559])));

    EXPECT_EQ(sxtool({"csv", "--missing=maybe", "c.sx3"}).status, 1);
    EXPECT_EQ(sxtool({"csv"}).status, 1);
}

// 81920 channels on 1200 columns are 68.27 to a column. The gap of chunk 100 therefore runs from
// 12800 / 68.27 = 187.5 to 12927 / 68.27 = 189.4: column 186 ends before it and column 190 starts
// behind it, so neither may show the gap's colour.
TEST_F(SxtoolTest, PngShowsEveryChannelAndTheGaps)
{
    SynthPlan plan;
    plan.first_block = 0;
    plan.end_block = 40;  // 81920 channels: many to a pixel column
    plan.missing_chunks = {100};
    orbiplot_spectrum("p", plan);
    ProcessResult r = sxtool({"png", "p.sx3", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, scratch_file("p.png").c_str()), 0);
    // In libpng's simplified reader the version must be set before the begin call and the output
    // format after it, since that call fills in the field. The buffer size depends on the format,
    // so it is computed last. The row stride of 0 passed below means rows without padding, on
    // which the index in column_has relies.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
    ASSERT_EQ(image.width, 1288u);
    ASSERT_EQ(image.height, 360u);
    // True when a pixel in rows 40 to 295 of the column has exactly this colour. Searching the
    // whole column spares the test from working out the height at which a sample is drawn. Here
    // 255, 200, 200 marks a gap and 20, 60, 200 the spectrum.
    auto column_has = [&](uint32_t x, uint8_t red, uint8_t green, uint8_t blue) {
        for (uint32_t y = 40; y < 296; ++y) {
            const uint8_t* p = &rgb[(size_t(y) * image.width + x) * 3];
            if (p[0] == red && p[1] == green && p[2] == blue) return true;
        }
        return false;
    };
    // Chunk 100 is channels 12800 to 12927: columns 187 and 188 of 1200 from x = 64.
    EXPECT_TRUE(column_has(64 + 187, 255, 200, 200));
    EXPECT_FALSE(column_has(64 + 186, 255, 200, 200));
    EXPECT_FALSE(column_has(64 + 190, 255, 200, 200));
    // The last column holds the last channels: the whole spectrum is drawn.
    EXPECT_TRUE(column_has(64 + 1199, 20, 60, 200));
    EXPECT_TRUE(column_has(64, 20, 60, 200));

    r = sxtool({"png", "p.sx3", "no/dir/p.png"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(sxtool({"png", "p.sx3"}).status, 1);
}

// Options the GNU way: a value after = or as the next word, options among the names,
// unique prefixes, -- before names; --help and --version on standard output. A refused
// line says why and where to look, with status 1, and writes nothing.
TEST_F(SxtoolTest, CommandLineForms)
{
    orbiplot_spectrum("c", SynthPlan{});
    std::string marked = sxtool({"csv", "--missing=mark", "c.sx3"}).out;
    ASSERT_FALSE(marked.empty());
    ASSERT_EQ(sxtool({"merge", "--prefer=last", "m.sx3", "c.sx3"}).status, 0);
    std::string merged_last = read_file(scratch_file("m.sx3"));
    // m.sx3 goes before the list of names is taken, because the refused merge lines below name it
    // as their output and must not create it.
    std::filesystem::remove(scratch_file("m.sx3"));
    std::vector<std::string> before = names_in(scratch);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* text;  // in standard output when the status is 0, else in standard error
    };
    // Help wins over an unknown option behind it, so csv --help --bogus ends with status 0. An
    // unknown option before the command is reported by sxtool alone, one after it under the
    // command's name as well.
    const Case cases[] = {
        {"value as the next word", {"csv", "--missing", "mark", "c.sx3"}, 0, "channel,wavelength_angstrom,value"},
        {"option after the name", {"csv", "c.sx3", "--missing=mark"}, 0, "channel,wavelength_angstrom,value"},
        {"a unique prefix", {"csv", "--mis=mark", "c.sx3"}, 0, "channel,wavelength_angstrom,value"},
        {"names after --", {"info", "--", "c.sx3"}, 0, "block range:      0-4"},
        {"help", {"--help"}, 0, "sxtool merge [--force] [--prefer=first|last] [--any-observation] OUT FILE..."},
        {"short help", {"-h"}, 0, "usage: sxtool info FILE..."},
        {"help after a command", {"csv", "--help", "--bogus"}, 0, "usage: sxtool info FILE..."},
        {"version", {"--version"}, 0, "sxtool (orbiplot) "},
        {"nothing", {}, 1, "sxtool: no command given"},
        {"unknown command", {"frobnicate"}, 1, "sxtool: unknown command frobnicate"},
        {"unknown option before the command", {"--frob", "info", "c.sx3"}, 1, "sxtool: unknown option --frob"},
        {"unknown short option", {"info", "-x", "c.sx3"}, 1, "sxtool info: unknown option -x"},
        {"another command's option", {"csv", "--force", "c.sx3"}, 1, "sxtool csv: unknown option --force"},
        {"an option's value missing", {"csv", "c.sx3", "--missing"}, 1, "option --missing needs a value"},
        {"a value not offered", {"csv", "--missing=maybe", "c.sx3"}, 1, "--missing takes skip or mark, not maybe"},
        {"an empty value", {"csv", "--missing=", "c.sx3"}, 1, "--missing takes skip or mark, not nothing"},
        {"a value for an option without one", {"merge", "--force=yes", "m.sx3", "c.sx3"}, 1,
         "option --force takes no value"},
        {"prefer neither", {"merge", "--prefer", "middle", "m.sx3", "c.sx3"}, 1, "--prefer takes first or last"},
        {"info without a file", {"info"}, 1, "sxtool info: no file named"},
        {"csv of two files", {"csv", "c.sx3", "c.sx3"}, 1, "sxtool csv: one file at a time"},
        {"png without its picture", {"png", "c.sx3"}, 1, "give the spectrum file and the picture to write"},
        {"fits without its output", {"fits", "c.sx3"}, 1, "give the spectrum file and the FITS file to write"},
        {"merge without inputs", {"merge", "m.sx3"}, 1, "at least one spectrum file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = sxtool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("Try 'sxtool --help' for more information."), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
        // Every spelling of --missing=mark gives the same rows.
        if (std::string(c.text).rfind("channel,", 0) == 0) {
            EXPECT_TRUE(r.out == marked);
        }
        EXPECT_EQ(names_in(scratch), before);
    }
    // Stands outside the table because it succeeds in writing a file, which the comparison of
    // names there would count as a leftover.
    ProcessResult r = sxtool({"merge", "--prefer", "last", "m.sx3", "c.sx3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(scratch_file("m.sx3")) == merged_last);
    // A standard output that takes nothing is a failed command, not a silent one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"csv", "c.sx3"}}) {
        // /dev/full can be opened but fails writes with ENOSPC. Output as short as the version
        // line must end in status 4 too.
        r = run_sxtool(args, scratch, "/dev/full");
        EXPECT_EQ(r.status, 4);
        EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos) << r.err;
    }
}

// The figures without printing must be those compute_statistics shows, case for case.
class SpectrumFiguresTest : public ResultsTest {};

// Two computations of the same figures run on the same data. compute_statistics leaves its results
// in the globals and in header bytes 253 to 255; compute_spectrum_figures fills a struct. In
// two_levels one chunk of 64 tens and 64 twenties averages 15.00, held as 1500, and 1 of 16 slots
// is 6.25 percent, held as 625.
TEST_F(SpectrumFiguresTest, EqualTheStatisticsOfTheResultsChain)
{
    struct Case {
        const char* name;
        uint16_t first_block, end_block;
        uint32_t seed;       // 0: the chunks given below; else random chunks and samples
        int fill;            // with seed 0: chunks 0..fill-1 of 64 x low then 64 x high
        uint8_t low, high;
    };
    const Case cases[] = {
        {"two_levels", 0, 1, 0, 1, 10, 20},
        {"all_255", 0, 1, 0, 16, 255, 255},
        {"zero_and_255", 0, 1, 0, 5, 0, 255},
        {"random_small", 4, 9, 11, 0, 0, 0},
        {"random_whole_range", 0, 255, 12, 0, 0, 0},
    };
    prepare_spectrum(0, 0);  // the store is reserved once for the whole run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the map and the samples of the case before. It also sets the range to zero, so
        // the range of this case has to be assigned after it.
        reset_spectrum();
        spectrum.first_block = c.first_block;
        spectrum.end_block = c.end_block;
        uint32_t slots = uint32_t(c.end_block - c.first_block) * 16;
        if (c.seed == 0) {
            for (int i = 0; i < c.fill; ++i) put_chunk(uint32_t(i), c.low, c.high, 64);
        } else {
            uint32_t state = c.seed;
            // A linear congruential generator with a fixed seed, so a failure can be repeated with
            // the same data. The arithmetic wraps modulo 2 to the 32, and the upper 16 bits are
            // returned because the lowest bits of such a generator repeat after a few steps.
            auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
            for (uint32_t slot = 0; slot < slots; ++slot) {
                // Leaves out about one slot in four. For the others put_chunk makes the slot
                // present, and the loop then replaces its filler with 128 random samples.
                if (next() % 4 == 0) continue;
                put_chunk(slot, 0);
                for (int i = 0; i < 128; ++i) spectrum.sample_store[slot * 128 + uint32_t(i)] = uint8_t(next());
            }
        }
        ASSERT_EQ(compute_statistics(), 1);
        SpectrumFigures figures;
        ASSERT_EQ(compute_spectrum_figures(spectrum.presence_map, spectrum.sample_store,
                                           uint16_t(c.end_block - c.first_block), &figures),
                  1);
        EXPECT_EQ(figures.average_x100, average_x100);
        EXPECT_EQ(figures.stddev_x100, stddev_x100);
        EXPECT_EQ(figures.complete_x100, complete_x100);
        EXPECT_EQ(rounded_figure_byte(figures.average_x100), spectrum.header_block[253]);
        EXPECT_EQ(rounded_figure_byte(figures.stddev_x100), spectrum.header_block[254]);
        EXPECT_EQ(rounded_figure_byte(figures.complete_x100), spectrum.header_block[255]);
    }
}

// Without a present chunk there is nothing to average, and dividing by the number of samples would
// divide by zero; the result 0 tells the caller so. slot_count and present_chunks are still filled
// in, 16 and 0 for one block. A range of no blocks returns 0 as well.
TEST_F(SpectrumFiguresTest, NoPresentChunkGivesNoFigures)
{
    uint8_t map[2] = {0, 0};
    uint8_t samples[2048] = {};
    SpectrumFigures figures;
    EXPECT_EQ(compute_spectrum_figures(map, samples, 1, &figures), 0);
    EXPECT_EQ(figures.slot_count, 16);
    EXPECT_EQ(figures.present_chunks, 0);
    EXPECT_EQ(compute_spectrum_figures(map, samples, 0, &figures), 0);
}

}  // namespace
