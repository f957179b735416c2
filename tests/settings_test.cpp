// The settings from the environment and the command line, the program name, the usage text,
// the closing banner and the unknown-switch exit.
#include <gmock/gmock.h>

#include <cstdlib>
#include <vector>

#include "common/settings.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"
#include "test_support.h"

namespace {

// Runs the program's command line end to end and compares what is left behind: the global
// settings, the captured output, the exit status. The SettingsTest cases call run(),
// program_name() and the print functions inside the test process and read `settings` and
// `stdout_text` afterwards. Both are shared state, so loops that reuse them reset or clear them
// between rows. The QK.* variables are removed before and after each of these tests, because run()
// reads them from the process environment. The SettingsBinary cases start the program as a process
// of its own and check its status and output streams.
class SettingsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base fixture goes up first and comes down last, so the variables are cleared while
        // it is in place.
        ProgramTest::SetUp();
        clear_environment();
    }
    void TearDown() override
    {
        clear_environment();
        ProgramTest::TearDown();
    }
    // Without this a QK.* variable set in the shell that starts the tests would change the
    // expected defaults. Removing a name that is absent is no error, so it can be called at any
    // point.
    static void clear_environment()
    {
        unsetenv("QK.VID");
        unsetenv("QK.BAT");
        unsetenv("QK.LOG");
    }
    // Runs the whole command line with one capture name that cannot be opened, so that
    // nothing after the options changes the settings.
    int run_with(std::vector<std::string> options)
    {
        std::vector<std::string> words = {"orbiplot"};
        words.insert(words.end(), options.begin(), options.end());
        // A relative name: an absolute one would be taken as an option (/tmp/... is /t).
        words.push_back("./no-such-capture.raw");
        // The pointers lead into the strings of `words`, so this list may be built only once
        // `words` is complete: a later push_back could move the strings. No null pointer closes
        // the list; the count handed to run() is its only end mark.
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        return run(int(argv.size()), argv.data());
    }
};

// Compared byte for byte, including the blank after "options:". The program name is written into
// the text, so it fits only a program named orbiplot.
const char* const expected_usage =
    "usage:   orbiplot [ /b[0|1|2] ][ /l[filename] ][ /h | /t | /c | /e ] filename.raw [ filename.raw ...]\n"
    "example: orbiplot /lspectrum.jan /b firstpic.raw secndpic.raw *.qx?\n"
    "options: \n"
    " /t to force use of text adapter\n"
    " /h to force use of HGA adapter\n"
    " /c to force use of CGA 640x200 2 color adapter\n"
    " /a to force use of CGA 320x200 4 color adapter\n"
    " /e to force use of EGA adapter\n"
    " /d to allow use of VGA palette in EGA mode\n"
    " /v to allow use of VGA adapter\n"
    " /s for PHOTO extract\n"
    " /b for batch mode (automatic save)\n"
    " /l for log file; default is \"spectrum.log\"\n";

// Each row is a full run from default settings: environment first, then the options in their
// order, then one capture name that cannot be opened.
TEST_F(SettingsTest, CommandLineTable)
{
    struct Case {
        const char* name;
        // An empty string is not the same as nullptr: it sets the variable to an empty value,
        // which must leave the selector at 0.
        const char* vid;  // QK.VID, or nullptr for absent
        bool bat;         // QK.BAT present (empty value)
        bool log;         // QK.LOG present
        std::vector<std::string> options;
        int16_t batch_level;
        // 0 means that nothing chose an adapter. It stays 0 here because no capture file is
        // opened; the run driver tests show it turning into 7 once a file is processed.
        int16_t adapter_selector;
        bool log_enabled;
        // The name is checked even with logging off, where it must still be the default.
        const char* log_name;
        bool picture_extract;
    };
    // The last row shows the precedence. QK.VID=HGA gives selector 1, which -V replaces with 7;
    // QK.BAT gives batch level 1, which /s0 lowers to 0 while turning picture extraction on;
    // QK.LOG enables the log and /lx.log names it. /s takes a number as /b does and also writes
    // the batch level, so /b0 followed by /s ends at 1. A number outside 0 to 2 counts as none and
    // gives 1: -65534 would be 2 if cut to 16 bits, yet must give 1.
    const Case cases[] = {
        {"nothing", nullptr, false, false, {}, 0, 0, false, "spectrum.log", false},
        {"-B2 upper case and dash", nullptr, false, false, {"-B2"}, 2, 0, false, "spectrum.log", false},
        {"/b alone", nullptr, false, false, {"/b"}, 1, 0, false, "spectrum.log", false},
        {"/b0 undoes QK.BAT", nullptr, true, false, {"/b0"}, 0, 0, false, "spectrum.log", false},
        {"/b1", nullptr, false, false, {"/b1"}, 1, 0, false, "spectrum.log", false},
        {"/b7 out of range", nullptr, false, false, {"/b7"}, 1, 0, false, "spectrum.log", false},
        {"/b-1 out of range", nullptr, false, false, {"/b-1"}, 1, 0, false, "spectrum.log", false},
        {"/bx no number", nullptr, false, false, {"/bx"}, 1, 0, false, "spectrum.log", false},
        {"/b2x trailing text", nullptr, false, false, {"/b2x"}, 2, 0, false, "spectrum.log", false},
        {"/b+2 sign", nullptr, false, false, {"/b+2"}, 2, 0, false, "spectrum.log", false},
        {"/b- sign alone", nullptr, false, false, {"/b-"}, 1, 0, false, "spectrum.log", false},
        {"/b with white space", nullptr, false, false, {"/b \t2"}, 2, 0, false, "spectrum.log", false},
        {"/b-0", nullptr, false, false, {"/b2", "/b-0"}, 0, 0, false, "spectrum.log", false},
        // 65538 is 2 in 16 bits and 4294967298 is 2 in 32 bits: both must stay out of range.
        {"/b65538 too large for 16 bits", nullptr, false, false, {"/b65538"}, 1, 0, false, "spectrum.log", false},
        {"/b4294967298", nullptr, false, false, {"/b4294967298"}, 1, 0, false, "spectrum.log", false},
        {"/b huge", nullptr, false, false, {"/b99999999999999999999999999"}, 1, 0, false, "spectrum.log", false},
        {"/b-65534", nullptr, false, false, {"/b-65534"}, 1, 0, false, "spectrum.log", false},
        {"/s alone", nullptr, false, false, {"/s"}, 1, 0, false, "spectrum.log", true},
        {"/s after /b0", nullptr, false, false, {"/b0", "/s"}, 1, 0, false, "spectrum.log", true},
        {"/s0", nullptr, false, false, {"/s0"}, 0, 0, false, "spectrum.log", true},
        {"/S2", nullptr, false, false, {"/S2"}, 2, 0, false, "spectrum.log", true},
        {"/l alone", nullptr, false, false, {"/l"}, 0, 0, true, "spectrum.log", false},
        {"/lmy.log", nullptr, false, false, {"/lmy.log"}, 0, 0, true, "my.log", false},
        {"/la.log then /l", nullptr, false, false, {"/la.log", "/l"}, 0, 0, true, "a.log", false},
        {"/la.log then /lb.log", nullptr, false, false, {"/la.log", "-Lb.log"}, 0, 0, true, "b.log", false},
        {"/a", nullptr, false, false, {"/a"}, 0, 3, false, "spectrum.log", false},
        {"/c", nullptr, false, false, {"/c"}, 0, 4, false, "spectrum.log", false},
        {"/d", nullptr, false, false, {"/d"}, 0, 6, false, "spectrum.log", false},
        {"/e", nullptr, false, false, {"/e"}, 0, 5, false, "spectrum.log", false},
        {"/h", nullptr, false, false, {"/h"}, 0, 1, false, "spectrum.log", false},
        {"/t", nullptr, false, false, {"/t"}, 0, 2, false, "spectrum.log", false},
        {"/v", nullptr, false, false, {"/v"}, 0, 7, false, "spectrum.log", false},
        {"/vga acts as /v", nullptr, false, false, {"/vga"}, 0, 7, false, "spectrum.log", false},
        {"/cga4 acts as /c", nullptr, false, false, {"/cga4"}, 0, 4, false, "spectrum.log", false},
        {"later option wins", nullptr, false, false, {"/t", "/e"}, 0, 5, false, "spectrum.log", false},
        {"QK.VID VGA", "VGA", false, false, {}, 0, 7, false, "spectrum.log", false},
        {"QK.VID egavga", "egavga", false, false, {}, 0, 6, false, "spectrum.log", false},
        {"QK.VID EGA", "EGA", false, false, {}, 0, 5, false, "spectrum.log", false},
        {"QK.VID CGA", "CGA", false, false, {}, 0, 4, false, "spectrum.log", false},
        {"QK.VID cga4", "cga4", false, false, {}, 0, 3, false, "spectrum.log", false},
        {"QK.VID HGA", "HGA", false, false, {}, 0, 1, false, "spectrum.log", false},
        {"QK.VID MGA", "MGA", false, false, {}, 0, 2, false, "spectrum.log", false},
        {"QK.VID TXT", "TXT", false, false, {}, 0, 2, false, "spectrum.log", false},
        {"QK.VID Text", "Text", false, false, {}, 0, 2, false, "spectrum.log", false},
        {"QK.VID leading spaces", "  vga", false, false, {}, 0, 7, false, "spectrum.log", false},
        {"QK.VID trailing space", "VGA ", false, false, {}, 0, 0, false, "spectrum.log", false},
        {"QK.VID leading tab", "\tVGA", false, false, {}, 0, 0, false, "spectrum.log", false},
        {"QK.VID unknown", "SVGA", false, false, {}, 0, 0, false, "spectrum.log", false},
        {"QK.VID empty", "", false, false, {}, 0, 0, false, "spectrum.log", false},
        {"option overrides QK.VID", "VGA", false, false, {"/t"}, 0, 2, false, "spectrum.log", false},
        {"QK.BAT empty value", nullptr, true, false, {}, 1, 0, false, "spectrum.log", false},
        {"QK.LOG is no file name", nullptr, false, true, {}, 0, 0, true, "spectrum.log", false},
        {"everything", "HGA", true, true, {"/s0", "/lx.log", "-V"}, 0, 7, true, "x.log", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are global, so without this a /b2 or /la.log of one row would carry over into
        // the next.
        reset_settings();
        clear_environment();
        if (c.vid) setenv("QK.VID", c.vid, 1);
        // Presence alone counts: the empty value must still give batch level 1.
        if (c.bat) setenv("QK.BAT", "", 1);
        // The value is a plausible file name on purpose: were it taken as one, log_name would
        // differ from the expected "spectrum.log".
        if (c.log) setenv("QK.LOG", "other.log", 1);
        // A capture that cannot be opened does not make the run fail, so the status is 0 in every
        // row.
        EXPECT_EQ(run_with(c.options), 0);
        EXPECT_EQ(settings.batch_level, c.batch_level);
        EXPECT_EQ(settings.adapter_selector, c.adapter_selector);
        EXPECT_EQ(settings.log_enabled, c.log_enabled);
        EXPECT_EQ(settings.log_name, c.log_name);
        EXPECT_EQ(settings.picture_extract, c.picture_extract);
    }
}

TEST_F(SettingsTest, OptionsStopAtTheFirstName)
{
    // "/t" after the first name is a capture name, not an option.
    const char* argv[] = {"orbiplot", "/b", "./a.raw", "/t", "-x"};
    EXPECT_EQ(run(5, argv), 0);
    EXPECT_EQ(settings.batch_level, 1);
    EXPECT_EQ(settings.adapter_selector, 0);
    // rfind from position 0 is a test for a prefix, as the banner follows the messages. No line
    // break stands between them.
    EXPECT_EQ(stdout_text.rfind("could not open file ./a.rawcould not open file /tcould not open file -x", 0), 0u)
        << stdout_text;
}

// The status is the code of the lower-cased switch letter plus one, held at 255. /F gives 102 + 1
// = 103, /? gives 63 + 1 = 64, and a lone slash has only the terminating zero behind it, so 0 + 1
// = 1. Letters after the first do not matter: /Zap is z, 122 + 1 = 123.
TEST_F(SettingsTest, UnknownSwitchEndsWithLetterPlusOne)
{
    struct Case {
        const char* name;
        const char* argument;
        int status;
    };
    const Case cases[] = {
        {"lower x", "/x", 121},      {"upper F", "/F", 103},     {"dash q", "-q", 114},
        {"lone slash", "/", 1},      {"lone dash", "-", 1},      {"question mark", "/?", 64},
        {"digit", "-1", 50},         {"upper Z with rest", "/Zap", 123},
        // FFh plus one would be 0 in the 8-bit process status, which reads as success.
        {"byte FFh", "/\xff", 255},  {"byte FEh", "/\xfe", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole argument is echoed as typed, with its case and its / or -, although the status
        // uses the lower-cased letter.
        std::string message = std::string("orbiplot: unknown switch ") + c.argument + "\a\n";
        // The options before it are applied, and no capture file is opened.
        const char* argv[] = {"orbiplot", "/t", c.argument, "./capture.raw"};
        // The statement runs in a child process, so its `stdout_text` never reaches this one; the
        // child reports it at exit, and the match is made on the child's standard error. HasSubstr
        // takes the message literally, where a regular expression would give the ? of "/?" a
        // meaning.
        EXPECT_EXIT(
            {
                report_at_exit(&stdout_text);
                run(4, argv);
            },
            ::testing::ExitedWithCode(c.status), ::testing::HasSubstr(exit_report(message)));
    }
}

// The banner name is what follows the last backslash, slash or colon, in its own case. The usage
// text lowers it and cuts it at the first dot, so DOV.TAR.EXE becomes dov. With DOS major version
// 2 the path is ignored and the fixed name orbiplot.exe is used.
TEST_F(SettingsTest, ProgramNameFromTheInvocationPath)
{
    struct Case {
        const char* path;
        int dos_major;
        const char* banner_name;
        const char* usage_name;
    };
    const Case cases[] = {
        {"D:\\TOOLS\\DOV.EXE", 3, "DOV.EXE", "dov"},
        {"A:DOV.EXE", 6, "DOV.EXE", "dov"},
        {"D:\\TOOLS\\DOV", 6, "DOV", "dov"},
        {"DOV.TAR.EXE", 6, "DOV.TAR.EXE", "dov"},
        {"/usr/local/bin/orbiplot", 6, "orbiplot", "orbiplot"},
        {"./build/orbiplot", 6, "orbiplot", "orbiplot"},
        {"orbiplot", 6, "orbiplot", "orbiplot"},
        {"C:\\x/y\\Z.EXE", 6, "Z.EXE", "z"},
        {"C:/x\\y/z", 6, "z", "z"},
        {"D:\\TOOLS\\DOV.EXE", 2, "orbiplot.exe", "orbiplot"},
        {"/usr/bin/orbiplot", 2, "orbiplot.exe", "orbiplot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        machine.dos_major = c.dos_major;
        std::string name = program_name(c.path);
        EXPECT_EQ(name, c.banner_name);
        // Output is appended to `stdout_text`, so it is emptied before each print that is
        // compared.
        stdout_text.clear();
        print_banner(name);
        EXPECT_EQ(stdout_text,
                  std::string(c.banner_name) + " version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.\n");
        stdout_text.clear();
        print_usage(name);
        // print_usage receives the same name as the banner and shortens it itself.
        std::string first_line = std::string("usage:   ") + c.usage_name + " [ /b[0|1|2] ]";
        EXPECT_EQ(stdout_text.rfind(first_line, 0), 0u) << stdout_text;
        EXPECT_NE(stdout_text.find(std::string("\nexample: ") + c.usage_name + " /lspectrum.jan"), std::string::npos);
    }
}

TEST_F(SettingsTest, UsageTextBytes)
{
    print_usage("orbiplot");
    EXPECT_EQ(stdout_text, expected_usage);
}

TEST_F(SettingsTest, NoCaptureNameGivesUsageAndOne)
{
    // Without a free block the store could not be reserved: status 1, not 8, shows that
    // nothing was reserved.
    machine.free_paragraphs = 0;
    // A count taken before both runs reveals even a change to the display that was later undone.
    unsigned long changes_before = video.change_count;
    const char* only_options[] = {"orbiplot", "/b", "/t"};
    EXPECT_EQ(run(3, only_options), 1);
    EXPECT_EQ(stdout_text, expected_usage);
    stdout_text.clear();
    const char* nothing[] = {"orbiplot"};
    EXPECT_EQ(run(1, nothing), 1);
    EXPECT_EQ(stdout_text, expected_usage);
    EXPECT_EQ(video.change_count, changes_before) << "the display must stay untouched";
}

TEST(SettingsBinary, UsageAndUnknownSwitchBytes)
{
    ProcessResult usage = run_orbiplot({});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, expected_usage);
    EXPECT_EQ(usage.err, "");

    // Options without a capture name end like an empty command line.
    ProcessResult only_options = run_orbiplot({"/b", "-T"});
    EXPECT_EQ(only_options.status, 1);
    EXPECT_EQ(only_options.out, expected_usage);

    ProcessResult unknown = run_orbiplot({"/b", "/X", "./capture.raw"});
    // x is 120, plus one.
    EXPECT_EQ(unknown.status, 121);
    EXPECT_EQ(unknown.out, "orbiplot: unknown switch /X\a\n");

    // An absolute path first is an option: /home/... is /h then /tmp/... is /t, and the
    // name after them is the first capture name.
    ProcessResult absolute = run_orbiplot({"/home/x.raw", "/tmp/y.raw", "./z.raw"});
    EXPECT_EQ(absolute.status, 0);
    EXPECT_EQ(absolute.out.rfind("could not open file ./z.raw", 0), 0u) << absolute.out;
}

// The last word read as a switch though it begins like an absolute path: a hint on
// standard error; standard output and the status are those of the switch alone.
TEST(SettingsBinary, AbsolutePathAsLastWordGetsAHint)
{
    // The part common to all hints. A row puts the word before it and, where a file name follows
    // the last slash, the suggested relative name and folder behind it.
    const std::string hint = " was read as a switch, as every word that begins with / is: name a capture file by a relative path";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;  // "" for the usage text
        std::string err;
    };
    // The hint depends on the last word only and leaves the switch's own result alone:
    // /srv/pass.raw acts as /s, no capture name remains, and the usage text with status 1 follows.
    // A word ending in a slash has no file name to suggest, so its hint stops early. /x and
    // /lspectrum.log are ordinary switches and get none, and neither does /media/x.raw with
    // another word behind it.
    const Case cases[] = {
        {"a known switch (/s)", {"/b", "/srv/pass.raw"}, 1, "",
         "orbiplot: /srv/pass.raw" + hint + " (./pass.raw in the folder /srv)\n"},
        {"alone, deeper", {"/home/op/passes/a.raw"}, 1, "",
         "orbiplot: /home/op/passes/a.raw" + hint + " (./a.raw in the folder /home/op/passes)\n"},
        {"an unknown switch (/m)", {"/b", "/media/x.raw"}, 'm' + 1, "orbiplot: unknown switch /media/x.raw\a\n",
         "orbiplot: /media/x.raw" + hint + " (./x.raw in the folder /media)\n"},
        {"a folder", {"/srv/passes/"}, 1, "", "orbiplot: /srv/passes/" + hint + "\n"},
        {"a switch with a value", {"/lspectrum.log"}, 1, "", ""},
        {"a log in a root folder of one letter", {"/l/x/spectrum.log"}, 1, "", ""},
        {"an unknown switch that is no path", {"/x"}, 'x' + 1, "orbiplot: unknown switch /x\a\n", ""},
        {"not the last word", {"/b", "/media/x.raw", "./z.raw"}, 'm' + 1, "orbiplot: unknown switch /media/x.raw\a\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = run_orbiplot(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out.empty() ? std::string(expected_usage) : c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The names are handed to the new process directly, since common shells cannot assign a variable
// with a dot in its name. Only status and output can be seen from here: the variables must not
// disturb the switch status (q is 113, plus one) or the normal run.
TEST(SettingsBinary, EnvironmentNamesWithADot)
{
    ProcessResult r = run_orbiplot({"/q"}, {"QK.VID=TEXT", "QK.BAT=", "QK.LOG=x"});
    EXPECT_EQ(r.status, 114);
    ProcessResult banner = run_orbiplot({"./absent.raw"}, {"QK.VID= vga"});
    EXPECT_EQ(banner.status, 0);
    EXPECT_EQ(banner.out,
              "could not open file ./absent.raw"
              "orbiplot version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.\n");
}

}  // namespace
