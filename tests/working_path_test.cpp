// The working path: extension positions, the extensions written there, and names too long
// to take an extension.
#include <string>

#include "common/working_path.h"
#include "test_support.h"

namespace {

using WorkingPathTest = ProgramTest;

TEST_F(WorkingPathTest, ExtensionPositions)
{
    struct Case {
        const char* name;
        const char* pattern;
        int number;
        const char* expected;
    };
    const Case cases[] = {
        {"FILE.RAW", ".sx%x", 3, "FILE.sx3"},
        {"FILE", ".sx%x", 3, "FILE.sx3"},
        {"FILE.DATA", ".sx%x", 3, "FILE.DATA.sx3"},     // five characters from the '.'
        {"D:\\A.B\\FILE", ".sx%x", 3, "D:\\A.B\\FILE.sx3"},  // seven from the last '.'
        {"D:\\X.Y\\F", ".sx%x", 3, "D:\\X.sx3"},          // four from the last '.'
        {"./pass.raw", ".sx%x", 12, "./pass.sxc"},
        {"FILE.RAW", ".sp%1x", 15, "FILE.spf"},
        {"FILE.RAW", ".qx%x", 10, "FILE.qxa"},
        {"FILE.", ".sx%x", 0, "FILE.sx0"},
        {"A.B.C", ".sx%x", 1, "A.B.sx1"},
        {".raw", ".sx%x", 2, ".sx2"},
        {"../up/f", ".sx%x", 4, "../up/f.sx4"},          // "./up/f" is more than four
        {"x.sx3", ".sx%x", 5, "x.sx5"},
        {"", ".sx%x", 6, ".sx6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set_working_path(c.name), 1);
        EXPECT_STREQ(working_path, c.name);
        set_extension(c.pattern, c.number);
        EXPECT_STREQ(working_path, c.expected);
    }
}

TEST_F(WorkingPathTest, ExtensionPositionStaysForTheFile)
{
    // Every extension of one file goes to the same place, also after a longer one.
    ASSERT_EQ(set_working_path("dir.x/PASS.RAW"), 1);
    set_extension(".sp%1x", 7);
    EXPECT_STREQ(working_path, "dir.x/PASS.sp7");
    set_extension(".qx%x", 11);
    EXPECT_STREQ(working_path, "dir.x/PASS.qxb");
    set_extension(".sx%x", 0);
    EXPECT_STREQ(working_path, "dir.x/PASS.sx0");
}

TEST_F(WorkingPathTest, NamesAtTheSizeLimit)
{
    // The longest name that still takes a four-character extension after its end.
    std::string longest(working_path_size - 5, 'a');
    ASSERT_EQ(set_working_path(longest.c_str()), 1);
    set_extension(".sx%x", 9);
    EXPECT_EQ(std::string(working_path), longest + ".sx9");

    // One character more is refused whole and leaves the path as it was: never cut.
    std::string too_long(working_path_size - 4, 'b');
    EXPECT_EQ(set_working_path(too_long.c_str()), 0);
    EXPECT_EQ(std::string(working_path), longest + ".sx9");
    EXPECT_GE(working_path_size, size_t(4096 + 4 + 1));
}

}  // namespace
