// sxtool's archive pages over folders of passes made byte by byte: every spectrum number
// 0 to 15 (.sx0 to .sxf) is listed and merged.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "sxtool_support.h"

namespace {

// Runs sxtool from the test's scratch directory, so commands and put name files relative to it.
// The tests fill a folder with small captures and images from make_spectrum_image, run archive or
// merge, and search the page or the error text for exact fragments. With "-" as the last argument
// the page comes on standard output, which run_sxtool returns in out.
class SxtoolArchiveTest : public ProgramTest {
protected:
    ProcessResult sxtool(const std::vector<std::string>& args) { return run_sxtool(args, scratch); }
    void put(const std::string& name, const std::string& bytes) { write_file(scratch_file(name), bytes); }
};

// Sixteen passes one second apart hold one spectrum each. The number is a single hex digit in the
// extension, so 10 must be found as .sxa; code that knew decimal digits alone would drop the last
// six.
TEST_F(SxtoolArchiveTest, ListsAndMergesEverySpectrumNumberUpToF)
{
    ASSERT_EQ(mkdir(scratch_file("dir").c_str(), 0755), 0);
    const char digits[] = "0123456789abcdef";
    for (int n = 0; n < 16; ++n) {
        std::string stem = "dir/pass-20270101-0000" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        // A lone C0 is a KISS frame delimiter with nothing framed: a capture that exists but holds
        // no frame and no time.
        put(stem + ".raw", "\xC0");
        // One block has 16 chunk slots, so slots 0 to 7 make the spectrum half complete. The
        // number is also the seed, which gives the files different samples.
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

// A page written for a folder: each row opens its pass below the table (the page is one
// file), and spectrum files whose capture is not in the folder (orbiplot run on another
// name) are a row of their own, on every page of the archive. Faults caught: rows that
// link files alone, such spectra on no page, a capture link to a file that is not there.
TEST_F(SxtoolArchiveTest, EverySpectrumFileHasARowThatOpensItsPass)
{
    ASSERT_EQ(mkdir(scratch_file("dir").c_str(), 0755), 0);
    // This pass alone has a capture. The three sat files share a stem without a .raw, and +W1AW
    // names the station of one of them, so they must appear as one row with the station as link
    // text.
    put("dir/pass-20270101-000000.raw", "\xC0");
    put("dir/pass-20270101-000000.sx3", make_spectrum_image("Spectrum 3", 0, 1, slot_range(0, 8), 3));
    put("dir/sat.sx3", make_spectrum_image("Spectrum 3", 0, 1, slot_range(8, 16), 3));
    put("dir/sat.sxa", make_spectrum_image("Spectrum 10", 0, 1, slot_range(0, 16), 10));
    put("dir/sat+W1AW.sxa", make_spectrum_image("Spectrum 10", 0, 1, slot_range(0, 4), 10));
    ProcessResult r = sxtool({"archive", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part : {"<a href=\"#pass-20270101-000000\">", "<section id=\"pass-20270101-000000\">",
                             "<a href=\"#sat\">", "<section id=\"sat\">", "<a href=\"sat.sx3\">",
                             "<a href=\"sat.sxa\">", "<a href=\"sat+W1AW.sxa\">W1AW</a>",
                             "whose capture is not in the folder"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(r.out.find(part), std::string::npos);
    }
    EXPECT_EQ(r.out.find("href=\"sat.raw\""), std::string::npos) << "no capture to link";
    EXPECT_EQ(r.out.find("<img"), std::string::npos) << "the pictures are on each pass's own page";
    // Served, the row of spectra without a capture has no pass page to open (the router
    // serves the captures' alone) and offers that page's downloads itself.
    r = sxtool({"archive", "--links=/", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<a href=\"/pass/pass-20270101-000000.raw\">"), std::string::npos);
    EXPECT_EQ(r.out.find("/pass/sat"), std::string::npos);
    EXPECT_NE(r.out.find("<a href=\"/sat.sxa.csv\">CSV</a>, <a href=\"/sat.sxa.fits\">FITS</a>"), std::string::npos);
    r = sxtool({"archive", "--pass=sat", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<img"), std::string::npos);
    r = sxtool({"archive", "--spectrum=10", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sat.sxa"), std::string::npos);
    r = sxtool({"archive", "--spectrum=3", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The pass and sat both carry the text Spectrum 3, and that text joins them: sat has neither a
    // capture nor a name that could give a time.
    EXPECT_NE(r.out.find("2 passes"), std::string::npos) << "one observation: the same header text";
}

}  // namespace

namespace {

// A capture of the recorder or of orbirx import: a timestamp frame at `start` and one at
// `end` (UTC seconds), so the pass's end is known.
std::string capture_between(time_t start, time_t end)
{
    // A frame is C0, the type byte 09, the time in milliseconds as eight bytes with the highest
    // first, and a closing C0. For base_time that is 1798797600000, or 00 00 01 A2 D0 B1 25 00.
    std::string bytes;
    for (time_t t : {start, end}) {
        uint64_t ms = uint64_t(t) * 1000;
        bytes += "\xC0\x09";
        for (int shift = 56; shift >= 0; shift -= 8) {
            uint8_t b = uint8_t(ms >> shift);
            // C0 and DB have a meaning of their own in KISS framing, so a time byte of either
            // value goes out as two bytes. Left bare, a C0 inside the time would end the frame
            // early.
            if (b == 0xC0) bytes += "\xDB\xDC";
            else if (b == 0xDB) bytes += "\xDB\xDD";
            else bytes += char(b);
        }
        bytes += "\xC0";
    }
    return bytes;
}

// 2027-01-01 10:00:00 UTC, and a pass's name `seconds` later.
constexpr time_t base_time = 1798797600;
std::string pass_stem(time_t seconds)
{
    // gmtime_r keeps the name in UTC whatever the machine's time zone, so it agrees with the times
    // in capture_between. pass_stem(400) is pass-20270101-100640.
    time_t t = base_time + seconds;
    struct tm parts;
    gmtime_r(&t, &parts);
    char name[40];
    strftime(name, sizeof name, "pass-%Y%m%d-%H%M%S", &parts);
    return name;
}

// The two texts differ in the orbit alone. Number and block range agree, so it is the header text
// that has to keep the observations apart.
const std::string orbit_1042 = "Spectrum 3  blocks 0-4  orbit 1042";
const std::string orbit_1058 = "Spectrum 3  blocks 0-4  orbit 1058";

}  // namespace

// Two orbits' spectra of number 3, the first heard as two passes (the second without its
// header frame, within the recorder's gap) and by two stations, and a pass far from any
// other without a header: three observations, each merged alone.
class ObservationsTest : public SxtoolArchiveTest {
protected:
    void SetUp() override
    {
        SxtoolArchiveTest::SetUp();
        ASSERT_EQ(mkdir(scratch_file("dir").c_str(), 0755), 0);
        // Pass a ends at 300 s and b starts at 400 s, a gap of 100 s that still joins them. c
        // follows a day after a, and d three days after it, so d has no neighbour that could lend
        // it a header text.
        const std::string a = "dir/" + pass_stem(0), b = "dir/" + pass_stem(400), c = "dir/" + pass_stem(86400),
                          d = "dir/" + pass_stem(3 * 86400);
        put(a + ".raw", capture_between(base_time, base_time + 300));
        put(a + ".sx3", make_spectrum_image(orbit_1042, 0, 4, slot_range(0, 32), 1));
        put(a + "+W1AW.raw", capture_between(base_time, base_time + 300));
        // W1AW holds slots 0 to 20 and Station_22 slots 10 to 31; together they give the 32 slots
        // of the pass's own file. The shared seed gives overlapping slots the same samples, so
        // merging them meets no conflict.
        put(a + "+W1AW.sx3", make_spectrum_image(orbit_1042, 0, 4, slot_range(0, 21), 1));
        put(a + "+Station_22.raw", capture_between(base_time + 10, base_time + 300));
        put(a + "+Station_22.sx3", make_spectrum_image("", 0, 4, slot_range(10, 32), 1));
        put(b + ".raw", capture_between(base_time + 400, base_time + 500));
        put(b + ".sx3", make_spectrum_image("", 0, 4, slot_range(32, 48), 1));
        put(c + ".raw", capture_between(base_time + 86400, base_time + 86700));
        put(c + ".sx3", make_spectrum_image(orbit_1058, 0, 4, slot_range(0, 64), 9));
        put(d + ".raw", capture_between(base_time + 3 * 86400, base_time + 3 * 86400 + 60));
        put(d + ".sx3", make_spectrum_image("", 0, 4, slot_range(0, 8), 5));
    }
};

TEST_F(ObservationsTest, TheSpectrumPageShowsEachObservationApartWithItsOwnMerge)
{
    ProcessResult r = sxtool({"archive", "--spectrum=3", "--links=/", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& page = r.out;
    // These offsets start the sections. Each section is then cut at its closing tag, so a figure
    // found in it cannot come from a neighbouring observation.
    size_t newest = page.find("<h2>" + orbit_1058), older = page.find("<h2>" + orbit_1042),
           alone = page.find("<h2>without header text");
    ASSERT_NE(newest, std::string::npos) << page;
    ASSERT_NE(older, std::string::npos);
    ASSERT_NE(alone, std::string::npos);
    // Orbit 1042: its two passes merged, 48 of 64 chunks; the stations of the pass named.
    std::string o1042 = page.substr(older, page.find("</section>", older) - older);
    EXPECT_NE(o1042.find("2 passes"), std::string::npos) << o1042;
    EXPECT_NE(o1042.find("merged: 75.00 % complete (48 of 64 chunks)"), std::string::npos) << o1042;
    EXPECT_NE(o1042.find("stations: Station_22, W1AW"), std::string::npos) << o1042;
    EXPECT_NE(o1042.find("href=\"/merged/" + pass_stem(0) + ".sx3.fits\""), std::string::npos) << o1042;
    EXPECT_NE(o1042.find("loading=\"lazy\""), std::string::npos);
    std::string o1058 = page.substr(newest, page.find("</section>", newest) - newest);
    EXPECT_NE(o1058.find("1 pass:"), std::string::npos) << o1058;
    EXPECT_NE(o1058.find("100.00 % complete (64 of 64 chunks)"), std::string::npos) << o1058;
    std::string headless = page.substr(alone, page.find("</section>", alone) - alone);
    EXPECT_NE(headless.find("12.50 % complete (8 of 64 chunks)"), std::string::npos) << headless;
    EXPECT_EQ(headless.find("merged:"), std::string::npos) << headless;
}

TEST_F(ObservationsTest, MergeRefusesDifferentObservationsUnlessAsked)
{
    const std::string a = "dir/" + pass_stem(0) + ".sx3", b = "dir/" + pass_stem(400) + ".sx3",
                      c = "dir/" + pass_stem(86400) + ".sx3";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 5 stands for differing header texts. A file without text conflicts with neither, and
    // b before a shows that it may also come first. The empty message of the successful cases
    // matches whatever is printed.
    const Case cases[] = {
        {"two header texts", {"merge", "m.sx3", a, c}, 5, "are different observations: header text"},
        {"a file without one joins", {"merge", "m.sx3", b, a}, 0, ""},
        {"asked to", {"merge", "--any-observation", "m.sx3", a, c}, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // merge refuses an output that exists, so the file of one successful case would make the
        // next one fail.
        unlink(scratch_file("m.sx3").c_str());
        ProcessResult r = sxtool(k.args);
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_EQ(file_exists(scratch_file("m.sx3")), k.status == 0);
        if (k.status == 5) {
            EXPECT_NE(r.err.find("\"" + orbit_1042 + "\" and \"" + orbit_1058 + "\""), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("--any-observation"), std::string::npos);
        }
    }
}

// The page covers pass a alone. W1AW's 21 chunks are 0-20, of which 0-9 came from no other
// station; Station_22's 22 are 10-31, with 21-31 its own. Chunks 32-63 count as missing although
// pass b holds 32-47, because a pass page does not merge the observation.
TEST_F(ObservationsTest, APassPageShowsWhichStationGaveWhichChunks)
{
    ProcessResult r = sxtool({"archive", "--pass=" + pass_stem(0) + ".raw", "--links=/", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& page = r.out;
    EXPECT_NE(page.find("<tr><td><a href=\"/" + pass_stem(0) + "+W1AW.sx3\">W1AW</a></td><td class=\"n\">21</td><td>0-20</td><td>0-9</td><td>yes</td></tr>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr><td><a href=\"/" + pass_stem(0) + "+Station_22.sx3\">Station_22</a></td><td class=\"n\">22</td><td>10-31</td><td>21-31</td><td>no</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("header sent by: W1AW"), std::string::npos);
    EXPECT_NE(page.find("chunks missing: 32-63"), std::string::npos);
    for (const char* link : {".sx3.csv", ".sx3.fits", ".sx3.png", ".raw"})
        EXPECT_NE(page.find("\"/" + pass_stem(0) + link + "\""), std::string::npos) << link;
    EXPECT_NE(page.find("\"/merged/" + pass_stem(0) + ".sx3\""), std::string::npos);
    r = sxtool({"archive", "--pass=pass-19990101-000000.raw", "dir", "-"});
    EXPECT_EQ(r.status, 2);
}

// The passes lie 6000 s apart, pass 0 the oldest. At 100 rows to a page the first page holds
// passes 199 to 100 and the second 99 to 0, so pass 99 stands right behind the page break.
TEST_F(SxtoolArchiveTest, TheTableOfTwoHundredPassesIsPagedNewestFirstByThePassesOwnTimes)
{
    ASSERT_EQ(mkdir(scratch_file("dir").c_str(), 0755), 0);
    for (int i = 0; i < 200; ++i) {
        const std::string stem = "dir/" + pass_stem(time_t(i) * 6000);
        put(stem + ".raw", "\xC0");
        put(stem + ".sx" + std::string(1, "0123456789abcdef"[i % 16]),
            make_spectrum_image("Spectrum " + std::to_string(i % 16) + " orbit " + std::to_string(1000 + i), 0, 4,
                                slot_range(0, uint32_t(i % 64 + 1)), unsigned(i)));
    }
    // The files' own times say the opposite order: the names' times count.
    for (int i = 0; i < 200; ++i) {
        // The modification time falls as i rises, so sorting by file time would put pass 0 first
        // and fail the order check below.
        struct timespec times[2] = {{time_t(2000000000 - i), 0}, {time_t(2000000000 - i), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, scratch_file("dir/" + pass_stem(time_t(i) * 6000) + ".raw").c_str(), times, 0), 0);
    }
    ProcessResult first = sxtool({"archive", "--links=/", "dir", "-"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_LT(first.out.size(), 256u * 1024);
    EXPECT_NE(first.out.find("200 passes, newest first; page 1 of 2"), std::string::npos);
    EXPECT_NE(first.out.find("href=\"/passes?page=2\""), std::string::npos);
    EXPECT_NE(first.out.find("<svg"), std::string::npos);
    EXPECT_EQ(first.out.find("<script"), std::string::npos);
    EXPECT_EQ(first.out.find("data:image"), std::string::npos);
    size_t rows = 0;
    // ++at steps past the match just found; without it find would return the same row for ever.
    for (size_t at = 0; (at = first.out.find("<tr><td class=\"n\">", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, 100u);
    // Newest first: pass 199 before pass 198; pass 99 on the second page.
    size_t p199 = first.out.find(pass_stem(199 * 6000)), p198 = first.out.find(pass_stem(198 * 6000));
    EXPECT_LT(p199, p198);
    EXPECT_EQ(first.out.find(pass_stem(99 * 6000)), std::string::npos);
    EXPECT_NE(first.out.find("orbit 1199"), std::string::npos);
    ProcessResult second = sxtool({"archive", "--links=/", "--page=2", "dir", "-"});
    EXPECT_NE(second.out.find(pass_stem(99 * 6000)), std::string::npos);
    EXPECT_NE(second.out.find(pass_stem(0)), std::string::npos);
    EXPECT_NE(second.out.find("page 2 of 2"), std::string::npos);
}

// The reverse of the fixture's case: the headerless pass comes first, and the text arrives with a
// pass that starts 100 s after it ends. Slots 0-15, 16-31 and 16-39 unite to 0-39, so 40 of 64
// chunks or 62.50 percent; the overlap counts once.
TEST_F(SxtoolArchiveTest, AnOrbitsLaterPassNamesTheObservationOfItsEarlierHeaderlessOne)
{
    ASSERT_EQ(mkdir(scratch_file("dir").c_str(), 0755), 0);
    // The suffix -2 gives the second import of the same moment a name of its own. It still counts
    // as a pass, hence the 3 passes expected below.
    const std::string a = "dir/" + pass_stem(0), b = "dir/" + pass_stem(200), c = "dir/" + pass_stem(200) + "-2",
                      far = "dir/" + pass_stem(4000);
    put(a + ".raw", capture_between(base_time, base_time + 100));
    put(a + ".sx3", make_spectrum_image("", 0, 4, slot_range(0, 16), 1));
    put(b + ".raw", capture_between(base_time + 200, base_time + 300));
    put(b + ".sx3", make_spectrum_image(orbit_1042, 0, 4, slot_range(16, 32), 1));
    // The same pass imported again with more stations: the same observation.
    put(c + ".raw", capture_between(base_time + 200, base_time + 300));
    put(c + ".sx3", make_spectrum_image(orbit_1042, 0, 4, slot_range(16, 40), 1));
    // Past the gap: a spectrum of its own.
    put(far + ".raw", capture_between(base_time + 4000, base_time + 4100));
    put(far + ".sx3", make_spectrum_image("", 0, 4, slot_range(40, 64), 1));
    ProcessResult r = sxtool({"archive", "--spectrum=3", "dir", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t named = r.out.find("<h2>" + orbit_1042), alone = r.out.find("<h2>without header text");
    ASSERT_NE(named, std::string::npos) << r.out;
    ASSERT_NE(alone, std::string::npos);
    std::string observation = r.out.substr(named, r.out.find("</section>", named) - named);
    EXPECT_NE(observation.find("3 passes"), std::string::npos) << observation;
    EXPECT_NE(observation.find("merged: 62.50 % complete (40 of 64 chunks)"), std::string::npos) << observation;
    // Searching behind the headerless heading also fixes the order: its pass is the latest in
    // time, yet its section must come last.
    EXPECT_EQ(r.out.find("<h2>", alone + 1), std::string::npos) << "two observations only";
}
