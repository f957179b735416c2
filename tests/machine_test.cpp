// The emulated machine's settings and ORBIPLOT_MACHINE.
#include <cstring>

#include "pc/dos/dos_memory.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "test_support.h"

namespace {

using MachineTest = ProgramTest;

// Exercises the global machine settings at three levels. parse_machine_settings is called directly
// with good and bad text, and the fields of machine are compared after each call. The adapter is
// then set by hand to see which video modes set_video_mode takes. Finally the program itself is
// run with ORBIPLOT_MACHINE in its environment. As machine is shared, the parser's loops call
// reset_machine before each case, so a value left by one case cannot pass for the result of the
// next.
TEST_F(MachineTest, Defaults)
{
    EXPECT_EQ(machine.adapter, AdapterKind::vga);
    EXPECT_EQ(machine.dos_major, 6);
    // The default 0x9000 is 36864 paragraphs, above the 32642 asked for here.
    EXPECT_GE(machine.free_paragraphs, 32640 + 2);
}

TEST_F(MachineTest, AcceptedSettings)
{
    struct Case {
        const char* text;
        AdapterKind adapter;
        int dos_major;
        uint16_t free_paragraphs;
    };
    // Keys and values match in either case, empty pieces between commas are skipped, and a
    // repeated key takes its last value, so "dos=3,dos=5" gives 5. A setting not named keeps its
    // default. 61440 is the largest memory accepted; the next test refuses 61441.
    const Case cases[] = {
        {"", AdapterKind::vga, 6, 0x9000},
        {"adapter=ega", AdapterKind::ega, 6, 0x9000},
        {"adapter=cga,dos=3", AdapterKind::cga, 3, 0x9000},
        {"adapter=hercules,dos=2,memory=0", AdapterKind::hercules, 2, 0},
        {"adapter=none", AdapterKind::none, 6, 0x9000},
        {"ADAPTER=Hercules", AdapterKind::hercules, 6, 0x9000},
        {"memory=61440", AdapterKind::vga, 6, 61440},
        {"memory=2,", AdapterKind::vga, 6, 2},
        {",,dos=9,,", AdapterKind::vga, 9, 0x9000},
        {"dos=3,dos=5", AdapterKind::vga, 5, 0x9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_machine();
        char error[256] = "";
        EXPECT_EQ(parse_machine_settings(c.text, error, sizeof error), 1) << error;
        EXPECT_EQ(machine.adapter, c.adapter);
        EXPECT_EQ(machine.dos_major, c.dos_major);
        EXPECT_EQ(machine.free_paragraphs, c.free_paragraphs);
    }
}

TEST_F(MachineTest, RefusedSettingsChangeNothing)
{
    struct Case {
        const char* text;
        const char* reason;  // part of the message
    };
    // With the accepted cases these fix the DOS range at 2 to 9. The twenty-digit number exceeds
    // 64 bits, so it must be refused, not wrapped into range. "memory= 5" rules out a parser that
    // skips leading blanks, as strtol does.
    const Case cases[] = {
        {"adapter=svga", "adapter must be"},
        {"adapter=", "adapter must be"},
        {"dos=1", "dos must be"},
        {"dos=10", "dos must be"},
        {"dos=x", "dos must be"},
        {"dos=-3", "dos must be"},
        {"memory=61441", "memory must be"},
        {"memory=99999999999999999999", "memory must be"},
        {"memory= 5", "memory must be"},
        {"memory=", "memory must be"},
        {"colour=blue", "unknown setting"},
        {"adapter", "not key=value"},
        {"dos=3,adapter=mda", "adapter must be"},  // nothing of the good first pair applies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_machine();
        char error[256] = "";
        EXPECT_EQ(parse_machine_settings(c.text, error, sizeof error), 0);
        EXPECT_NE(strstr(error, c.reason), nullptr) << error;
        EXPECT_EQ(machine.adapter, AdapterKind::vga);
        EXPECT_EQ(machine.dos_major, 6);
        EXPECT_EQ(machine.free_paragraphs, 0x9000);
    }
}

TEST_F(MachineTest, AdapterDecidesTheModes)
{
    struct Case {
        AdapterKind adapter;
        // Position i answers for modes[i]: the "yyynyn" of EGA refuses modes 7 and 18.
        const char* accepted;  // one character per mode 3, 4, 6, 7, 16, 18
    };
    const int modes[] = {3, 4, 6, 7, 16, 18};
    const Case cases[] = {
        {AdapterKind::vga, "yyynyy"},
        {AdapterKind::ega, "yyynyn"},
        {AdapterKind::cga, "yyynnn"},
        {AdapterKind::hercules, "nnnynn"},
        {AdapterKind::none, "nnnnnn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.adapter));
        machine.adapter = c.adapter;
        // Comes after the adapter is set, because the starting mode depends on it: 7 for Hercules,
        // 3 for the others.
        reset_video();
        EXPECT_EQ(video.mode, c.adapter == AdapterKind::hercules ? 7 : 3);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(set_video_mode(modes[i]) != 0, c.accepted[i] == 'y') << modes[i];
    }
}

TEST(MachineBinary, BadSettingIsRefusedBeforeAnythingElse)
{
    struct Case {
        const char* value;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"adapter=mda", {"./capture.raw"}},
        {"memory=70000", {}},            // before the usage text
        {"dos=3,nonsense", {"/x"}},      // before the unknown switch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ProcessResult r = run_orbiplot(c.args, {std::string("ORBIPLOT_MACHINE=") + c.value});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("ORBIPLOT_MACHINE"), std::string::npos) << r.err;
    }
    // A valid setting lets the run go on to the missing file, which is told on standard output
    // with status 0. The two expected literals join with no line end between them.
    ProcessResult dos2 = run_orbiplot({"./absent.raw"}, {"ORBIPLOT_MACHINE=dos=2"});
    EXPECT_EQ(dos2.status, 0);
    EXPECT_EQ(dos2.out, "could not open file ./absent.raw"
                        "orbiplot.exe version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.\n");
    EXPECT_EQ(dos2.err, "");
}

}  // namespace
