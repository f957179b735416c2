// A capture on a real read-only file system: every side file and the spectrum file meet
// the write-protect question; at the end of input the answer is F, each create fails and
// is reported by its caller (and on standard error), and the scan goes on. Needs permission to mount a tmpfs.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "capture_synth.h"
#include "common/settings.h"
#include "console/dos_events.h"
#include "pc/dos/dos_process.h"
#include "pc/video/video.h"
#include "run/run_driver.h"
#include "spectrum/spectrum_record.h"
#include "test_support.h"

namespace {

std::string whole_screen()
{
    std::string all;
    for (int r = 0; r < video.rows; ++r) all += screen_row(r) + "\n";
    return all;
}

}  // namespace

class ReadOnlyCaptureTest : public ProgramTest {
protected:
    void TearDown() override
    {
        if (saved_cwd[0]) {
            EXPECT_EQ(chdir(saved_cwd), 0);
        }
        if (mounted) umount(disk.c_str());
        ProgramTest::TearDown();
    }
    std::string disk;
    bool mounted = false;
    char saved_cwd[PATH_MAX] = {};
};

TEST_F(ReadOnlyCaptureTest, WriteProtectQuestionAnsweredFailAndTheScanGoesOn)
{
    disk = scratch + "/ro";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    mounted = true;
    SynthPlan plan;
    plan.number = 3;
    plan.first_block = 0;
    plan.end_block = 1;
    plan.photo_frames = 2;
    plan.photo_number = 3;
    write_file(disk + "/cap.raw", synth_capture(plan));
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
    ASSERT_EQ(chdir(disk.c_str()), 0);

    settings.adapter_selector = 2;
    settings.batch_level = 1;
    settings.picture_extract = true;
    reserve_sample_store();
    dos_set_critical_error_vector(critical_error_handler);
    spectrum.current_number = -1;
    process_capture_file("cap.raw");

    // Both camera frames were reported by the side-file writer, and the spectrum was
    // still assembled and offered for saving.
    EXPECT_EQ(stdout_text, "could not open file cap.qx3could not open file cap.qx3");
    const std::string screen = whole_screen();
    EXPECT_NE(screen.find("write protect error writing drive C:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("R)etry I)gnore F)ail ?F"), std::string::npos) << screen;
    // The create failed for another reason than an existing file: no overwrite question.
    EXPECT_EQ(screen.find("already exists"), std::string::npos) << screen;
    EXPECT_NE(screen.find("unable to open file cap.sx3"), std::string::npos) << screen;
    struct stat st;
    EXPECT_NE(stat("cap.sx3", &st), 0);
    EXPECT_EQ(stderr_text,
              "orbiplot: cannot write cap.qx3: Read-only file system\n"
              "orbiplot: cannot write cap.sx3: Read-only file system\n");
}
