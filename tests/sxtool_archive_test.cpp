// sxtool's archive pages over folders of passes made byte by byte: every spectrum number
// 0 to 15 (.sx0 to .sxf) is listed and merged.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "sxtool_support.h"

namespace {

class SxtoolArchiveTest : public ProgramTest {
protected:
    ProcessResult sxtool(const std::vector<std::string>& args) { return run_sxtool(args, scratch); }
    void put(const std::string& name, const std::string& bytes) { write_file(scratch_file(name), bytes); }
};

TEST_F(SxtoolArchiveTest, ListsAndMergesEverySpectrumNumberUpToF)
{
    ASSERT_EQ(mkdir(scratch_file("dir").c_str(), 0755), 0);
    const char digits[] = "0123456789abcdef";
    for (int n = 0; n < 16; ++n) {
        std::string stem = "dir/pass-20270101-0000" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        put(stem + ".raw", "\xC0");
        put(stem + ".sx" + digits[n],
            make_spectrum_image("Spectrum " + std::to_string(n), 0, 1, slot_range(0, 8), unsigned(n)));
    }
    ProcessResult r = sxtool({"archive", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        std::string name = "pass-20270101-0000" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".sx" + digits[n];
        EXPECT_NE(r.out.find(name), std::string::npos);
    }
    EXPECT_EQ(r.out.find("no spectrum found"), std::string::npos);
    // A pass of spectrum 15 and another of 10: each number's page finds its own.
    for (const char* number : {"10", "15"}) {
        SCOPED_TRACE(number);
        r = sxtool({"archive", std::string("--spectrum=") + number, "dir", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("no pass holds it"), std::string::npos);
        EXPECT_NE(r.out.find(std::string(".sx") + digits[atoi(number)]), std::string::npos);
    }
}

}  // namespace
