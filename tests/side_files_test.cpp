// Side files: records appended FEND to FEND, byte for byte as in the capture; a side file
// is a capture in its turn; open and write failures print their messages without a line
// end and the scan goes on; the capture being scanned is never appended to.
#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "capture/side_files.h"
#include "capture_fixture.h"
#include "common/settings.h"
#include "pc/dos/dos_critical.h"

namespace {

using SideFiles = CaptureTest;

std::string frame_of(int number, int chunk)
{
    return synth_kiss_frame(synth_chunk_frame(number, 0, 4, chunk));
}

TEST_F(SideFiles, RecordIsTheFrameFromItsStartThroughItsClosingFend)
{
    set_working_path(scratch_file("pass.raw").c_str());
    Window w(synth_frame_body(synth_chunk_frame(5, 0, 4, 0)));
    EXPECT_EQ(append_side_file(w.view, 5, ".sp%1x"), 1);
    EXPECT_EQ(append_side_file(w.view, 5, ".sp%1x"), 1);
    EXPECT_EQ(read_file(scratch_file("pass.sp5")), frame_of(5, 0) + frame_of(5, 0));
    EXPECT_EQ(std::string(working_path), scratch_file("pass.sp5"));
    EXPECT_EQ(dos_open_handle_count(), 0);
    EXPECT_EQ(stdout_text, "");
}

TEST_F(SideFiles, NameWithoutExtensionGetsTheExtensionAdded)
{
    set_working_path(scratch_file("pass").c_str());
    Window w(synth_frame_body(synth_chunk_frame(12, 0, 4, 0)));
    EXPECT_EQ(append_side_file(w.view, 12, ".qx%x"), 1);
    EXPECT_TRUE(file_exists(scratch_file("pass.qxc")));
}

TEST_F(SideFiles, ViewWithoutClosingFendTouchesNothing)
{
    set_working_path(scratch_file("pass.raw").c_str());
    std::string bytes = "\xC0" + std::string(1100, 'A');
    FrameView view{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    EXPECT_EQ(append_side_file(view, 5, ".sp%1x"), 0);
    EXPECT_EQ(std::string(working_path), scratch_file("pass.raw"));
    EXPECT_FALSE(file_exists(scratch_file("pass.sp5")));
    EXPECT_EQ(stdout_text, "");
}

// Rescanning a side file gives the same frames in the same order, so the .sp5 file of a
// capture assembles spectrum 5; a second run over the capture appends every frame again.
TEST_F(SideFiles, SpectrumSideFileIsACaptureOfItsOwn)
{
    SynthPlan plan;
    plan.seed = 4;
    plan.shuffle = true;
    plan.repeat_percent = 15;
    plan.other_numbers = {5};
    plan.repeaters = 1;
    std::string capture = synth_capture(plan);
    long first = scan_bytes(capture, "pass.raw");
    std::string side = read_file(scratch_file("pass.sp5"));

    // The expected side file: every frame of spectrum 5, in capture order, FEND to FEND.
    std::string expected;
    long threes = 0;
    for (size_t at = capture.find('\xC0'); at + 9 < capture.size(); at = capture.find('\xC0', at + 1)) {
        if (capture[at + 1] == '\xC0') continue;
        size_t end = capture.find('\xC0', at + 1);
        int number = (uint8_t(capture[at + 8]) & 0x1E) >> 1;
        if (number == 5) expected += capture.substr(at, end - at + 1);
        if (number == 3) ++threes;
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(side, expected);
    long fives = long(std::count(side.begin(), side.end(), '\xC0') / 2);
    EXPECT_GE(fives, 64);
    EXPECT_EQ(first, fives + threes - 1) << "every frame of 5 and every data frame of 3, not the header";

    EXPECT_EQ(scan_file(scratch_file("pass.sp5")), fives);
    EXPECT_EQ(spectrum.current_number, 5);
    ASSERT_EQ(present_chunks().size(), 64u);
    for (int c = 0; c < 64; ++c) {
        ASSERT_EQ(stored_chunk(c), synth_chunk_information(5, 0, 4, c).substr(4)) << "chunk " << c;
    }
    EXPECT_EQ(read_file(scratch_file("pass.sp5")), expected) << "scanning it wrote nothing into it";

    EXPECT_EQ(scan_bytes(capture, "pass.raw"), first);
    EXPECT_EQ(read_file(scratch_file("pass.sp5")), expected + expected);
}

TEST_F(SideFiles, OpenFailurePrintsItsMessageAndTheScanGoesOn)
{
    std::string capture = frame_of(3, 0) + frame_of(5, 0) + frame_of(3, 1) + frame_of(5, 1) + frame_of(3, 2);
    write_file(scratch_file("cap.raw"), capture);
    EXPECT_EQ(scan_file(scratch_file("cap.raw"), scratch_file("missing/cap.raw")), 3)
        << "the frames of 5 are not counted";
    std::string message = "could not open file " + scratch_file("missing/cap.sp5");
    EXPECT_EQ(stdout_text, message + message);
    EXPECT_EQ(present_chunks(), (std::vector<int>{0, 1, 2}));
}

TEST_F(SideFiles, DirectoryInTheWayIsAnOpenFailure)
{
    std::filesystem::create_directory(scratch_file("cap.sp5"));
    EXPECT_EQ(scan_bytes(frame_of(3, 0) + frame_of(5, 0)), 1);
    EXPECT_EQ(stdout_text, "could not open file " + scratch_file("cap.sp5"));
}

TEST_F(SideFiles, ShortWriteClosesThenPrintsItsMessage)
{
    ASSERT_EQ(symlink("/dev/full", scratch_file("cap.sp5").c_str()), 0);
    EXPECT_EQ(scan_bytes(frame_of(3, 0) + frame_of(5, 0) + frame_of(3, 1)), 2);
    EXPECT_EQ(stdout_text, "could not write to file " + scratch_file("cap.sp5") + " -- disk full?");
    EXPECT_EQ(dos_open_handle_count(), 0);
}

// A picture side file scanned with picture extraction on names itself: appending would
// grow the file under the scan without end. The append is refused without a message.
TEST_F(SideFiles, CaptureBeingScannedIsNeverAppendedTo)
{
    settings.picture_extract = true;
    SynthFrame photo;
    photo.destination = "PHOTO";
    photo.destination_ssid = 1;
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        photo.information = "picture line " + std::to_string(i);
        bytes += synth_kiss_frame(photo);
    }
    photo.destination_ssid = 2;
    bytes += synth_kiss_frame(photo);
    EXPECT_EQ(scan_bytes(bytes, "pic.qx1"), 0);
    EXPECT_EQ(read_file(scratch_file("pic.qx1")), bytes);
    EXPECT_EQ(read_file(scratch_file("pic.qx2")), synth_kiss_frame(photo)) << "other numbers still go out";
    EXPECT_EQ(stdout_text, "");
    EXPECT_EQ(capture_being_scanned(), -1);
}

// Whether a name is the capture is looked up once per scan; the side file just opened is
// still compared with the capture, so a capture renamed onto a side-file name during the
// scan is refused all the same.
std::string renamed_from, renamed_to;
void rename_once(const uint8_t*, uint16_t)
{
    if (renamed_from.empty()) return;
    ASSERT_EQ(rename(renamed_from.c_str(), renamed_to.c_str()), 0);
    // Should a write get through, it fails and says so, rather than feed the scan forever.
    dos_inject_fault(DosOperation::write, "cap.sp5", ENOSPC, 0);
    renamed_from.clear();
}

TEST_F(SideFiles, CaptureRenamedOntoASideFileNameDuringTheScanIsRefused)
{
    std::string capture = frame_of(3, 0) + frame_of(5, 0) + frame_of(3, 1) + frame_of(5, 1) + frame_of(5, 2);
    write_file(scratch_file("cap.raw"), capture);
    // The first plot is chunk 0, before any side file; the second (chunk 1) comes after
    // cap.sp5 was made and its name found not to be the capture.
    int plots = 0;
    static int* plot_count;
    plot_count = &plots;
    renamed_from = scratch_file("cap.raw");
    renamed_to = scratch_file("cap.sp5");
    chunk_plotter = [](const uint8_t* samples, uint16_t channel) {
        if (++*plot_count == 2) rename_once(samples, channel);
    };
    EXPECT_EQ(scan_file(scratch_file("cap.raw")), 3) << "chunks 0 and 1 of 3 and the first frame of 5";
    EXPECT_EQ(read_file(scratch_file("cap.sp5")), capture) << "the later frames of 5 were not appended";
    EXPECT_EQ(stdout_text, "");
    EXPECT_EQ(dos_open_handle_count(), 0);
}

}  // namespace
