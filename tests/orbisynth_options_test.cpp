// orbisynth's command line: each spelling the GNU way gives the plan of the plain one
// (the same capture bytes, the same OUTPUT), and nonsense is refused with its reason:
// a reversed block range, a chunk the range does not hold, numbers that are not
// decimal, two OUTPUTs. Option files stand in for -f in place, so later options win.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "synth_options.h"

namespace {

struct Parsed {
    int result;
    SynthPlan plan;
    std::string output;
    std::string error;
};

Parsed parse(const std::vector<std::string>& words)
{
    Parsed p;
    p.result = synth_parse_options(words, p.plan, p.output, p.error);
    return p;
}

struct FormCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> plain;  // the same plan and OUTPUT written the plain way
};

const FormCase form_cases[] = {
    {"value after =", {"--seed=3", "--blocks=2:5", "x.raw"}, {"--seed", "3", "--blocks", "2:5", "x.raw"}},
    {"OUTPUT among the options", {"--seed", "3", "x.raw", "--shuffle"}, {"--seed", "3", "--shuffle", "x.raw"}},
    {"a unique prefix", {"--shu", "--spe=7", "x.raw"}, {"--shuffle", "--spectrum", "7", "x.raw"}},
    {"OUTPUT after --", {"--seed", "3", "--", "-x.raw"}, {"--seed", "3", "./-x.raw"}},
    {"standard output", {"-"}, {"--", "-"}},
    {"an empty range", {"--blocks", "0:0", "x.raw"}, {"--blocks=0:0", "x.raw"}},
    {"a size with a fraction", {"--size", "1.5K", "x.raw"}, {"--size", "1536", "x.raw"}},
    {"a later option wins", {"--seed", "3", "--seed", "4", "x.raw"}, {"--seed", "4", "x.raw"}},
};

TEST(OrbisynthOptions, SpellingsOfOnePlan)
{
    for (const FormCase& c : form_cases) {
        SCOPED_TRACE(c.name);
        Parsed a = parse(c.words), b = parse(c.plain);
        ASSERT_EQ(synth_run, a.result) << a.error;
        ASSERT_EQ(synth_run, b.result) << b.error;
        EXPECT_TRUE(synth_capture(a.plan) == synth_capture(b.plan));
        std::string plain_output = b.output.rfind("./", 0) == 0 ? b.output.substr(2) : b.output;
        EXPECT_EQ(plain_output, a.output);
    }
    EXPECT_EQ(synth_help, parse({"--seed", "3", "--help", "--bogus"}).result);
    EXPECT_EQ(synth_help, parse({"-h"}).result);
    EXPECT_EQ(synth_version, parse({"--version"}).result);
    // No OUTPUT is the command's to refuse: the parse itself is fine.
    EXPECT_EQ(synth_run, parse({"--seed", "3"}).result);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> words;
    const char* message;  // a part of the reason
};

const RefusedCase refused_cases[] = {
    {"reversed range", {"--blocks", "9:2", "x.raw"}, "--blocks 9:2: the first block comes after the end block"},
    {"range past 255", {"--blocks", "0:256", "x.raw"}, "--blocks takes FIRST:END, each 0 to 255, not 0:256"},
    {"range without colon", {"--blocks=4", "x.raw"}, "--blocks takes FIRST:END"},
    {"range with a tail", {"--blocks", "0:4x", "x.raw"}, "--blocks takes FIRST:END"},
    {"a chunk the range lacks", {"--blocks", "0:1", "--drop", "16", "x.raw"}, "--drop 16: blocks 0:1 hold chunks 0 to 15"},
    {"a chunk of no range", {"--drop", "0", "--blocks", "3:3", "x.raw"}, "--drop 0: blocks 3:3 hold no chunk"},
    {"a hexadecimal number", {"--seed", "0x10", "x.raw"}, "--seed takes a whole number from 0 to 4294967295, not 0x10"},
    {"a signed number", {"--missing", "+5", "x.raw"}, "--missing takes a whole number from 0 to 100, not +5"},
    {"a number too big", {"--spectrum=16", "x.raw"}, "--spectrum takes a whole number from 0 to 15, not 16"},
    {"a seed too big", {"--seed", "4294967296", "x.raw"}, "from 0 to 4294967295"},
    {"an empty number", {"--repeat=", "x.raw"}, "--repeat takes a whole number from 0 to 100, not nothing"},
    {"a size in exponent form", {"--size", "1e3", "x.raw"}, "--size takes BYTES"},
    {"a size too big", {"--size", "5000M", "x.raw"}, "--size takes BYTES"},
    {"a value missing", {"x.raw", "--seed"}, "option --seed needs a value"},
    {"a value for a switch", {"--cut=yes", "x.raw"}, "option --cut takes no value"},
    {"unknown option", {"--colour", "x.raw"}, "unknown option --colour"},
    {"unknown short option", {"-q", "x.raw"}, "unknown option -q"},
    {"ambiguous prefix", {"--no", "x.raw"}, "ambiguous option --no (--no-header, --noise, --noise-bytes)"},
    {"two OUTPUTs", {"a.raw", "b.raw"}, "one OUTPUT only: a.raw and b.raw"},
    {"an empty OUTPUT", {""}, "OUTPUT is an empty name"},
    {"a missing option file", {"-f", "/nonexistent/opts", "x.raw"}, "cannot read the option file /nonexistent/opts: No such"},
};

TEST(OrbisynthOptions, NonsenseIsRefusedWithItsReason)
{
    for (const RefusedCase& c : refused_cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.words);
        EXPECT_EQ(synth_refused, p.result);
        EXPECT_NE(std::string::npos, p.error.find(c.message)) << p.error;
    }
}

TEST(OrbisynthOptions, OptionFilesStandInPlace)
{
    char pattern[] = "/tmp/orbisynth-options-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = pattern;
    std::ofstream(path) << "--seed 5   # the station's usual seed\n--blocks 1:3 --shuffle\n";
    Parsed p = parse({"--seed", "2", "-f", path, "--seed=9", "x.raw"});
    EXPECT_EQ(synth_run, p.result) << p.error;
    EXPECT_EQ(9u, p.plan.seed);
    EXPECT_EQ(1, p.plan.first_block);
    EXPECT_EQ(3, p.plan.end_block);
    EXPECT_TRUE(p.plan.shuffle);
    EXPECT_EQ("x.raw", p.output);
    p = parse({"--file=" + path, "x.raw"});
    EXPECT_EQ(5u, p.plan.seed);

    // A file that names itself is read a bounded number of times, then refused.
    std::ofstream(path) << "-f " << path << "\n";
    p = parse({"-f", path, "x.raw"});
    EXPECT_EQ(synth_refused, p.result);
    EXPECT_NE(std::string::npos, p.error.find("option files")) << p.error;
    remove(path.c_str());
}

// A plan whose pass holds nothing is written once, not repeated for ever towards --size.
TEST(OrbisynthOptions, AnEmptyPassIsNotRepeated)
{
    Parsed p = parse({"--blocks", "0:0", "--no-header", "--size", "1K", "x.raw"});
    ASSERT_EQ(synth_run, p.result) << p.error;
    EXPECT_EQ("", synth_capture(p.plan));
}

}  // namespace
