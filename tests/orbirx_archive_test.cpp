// orbirx's archive pages answered in-process (no sxtool, no server): the table, a pass's
// page, a spectrum's observations, the picture, CSV and FITS of a spectrum file and the
// merge of an observation, each with an ETag that a second visit names and is answered
// 304 without a body; a change of DIR changes the ETag. The CSV equals sxtool csv's.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/archive_names.h"
#include "rx_http_pages.h"
#include "sxtool_support.h"

namespace {

// Asks the archive pages for tables, pictures, downloads and merges through direct calls, and
// checks status, type, ETag and contents. SetUp builds a small directory of captures and spectrum
// files, get() sends one request to the pages, and this function returns the reply's text from the
// shared string when there is one, otherwise from the reply itself. A reply that carries a file
// descriptor is not read here. The last test also runs sxtool, to compare its output with the
// page's.
std::string body(const RxReply& reply)
{
    return reply.shared ? *reply.shared : reply.text;
}

class OrbirxArchive : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        dir = scratch_file("rec");
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        write_file(dir + "/pass-20261223-175004.raw", "\xC0");
        // The spectra of the two passes are given the ranges 0 to 20 and 20 to 32, which together
        // make the 32 of 32 chunks expected of the merge. The file with "+" in its name covers 0
        // to 12, inside the first range, and its pass is not counted separately: three captures
        // make "2 passes".
        write_file(dir + "/pass-20261223-175004.sxa", make_spectrum_image("Spectrum 10 orbit 7", 0, 2, slot_range(0, 20), 3));
        write_file(dir + "/pass-20261223-175004+W1AW.raw", "\xC0");
        write_file(dir + "/pass-20261223-175004+W1AW.sxa", make_spectrum_image("", 0, 2, slot_range(0, 12), 3));
        write_file(dir + "/pass-20261223-175300.raw", "\xC0");
        write_file(dir + "/pass-20261223-175300.sxa", make_spectrum_image("", 0, 2, slot_range(20, 32), 3));
        pages_reset(pages, live, dir);
    }
    // Without an etag the request is a first visit; with one it names the version the caller
    // already has.
    RxReply get(const std::string& path, const char* etag = nullptr, const char* page = nullptr)
    {
        return pages_answer(pages, "GET", path, nullptr, page, etag);
    }
    std::string dir;
    RxLive live;
    RxPages pages;
};

TEST_F(OrbirxArchive, EveryPageAndDownloadHasAValidatorAndASecondVisitIs304)
{
    struct Case {
        const char* path;
        const char* type;
        const char* holds;  // in the body
    };
    const Case cases[] = {
        {"/passes", "text/html; charset=utf-8", "2 passes, newest first"},
        {"/pass/pass-20261223-175004.raw", "text/html; charset=utf-8", ">W1AW</a></td>"},
        {"/spectrum/10", "text/html; charset=utf-8", "merged: 100.00 % complete (32 of 32 chunks)"},
        {"/pass-20261223-175004.sxa.png", "image/png", "PNG"},
        {"/pass-20261223-175004.sxa.csv", "text/csv; charset=utf-8", "channel,wavelength_angstrom,value\n0,168.782,"},
        {"/pass-20261223-175004.sxa.fits", "application/fits", "CTYPE1  = 'WAVE"},
        {"/merged/pass-20261223-175300.sxa", "application/octet-stream", "Spectrum 10 orbit 7"},
        {"/merged/pass-20261223-175004.sxa.fits", "application/fits", "NPRESENT=                   32"},
        {"/merged/pass-20261223-175004.sxa.png", "image/png", "PNG"},
        {"/pass-20261223-175004+W1AW.sxa", "application/octet-stream", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RxReply first = get(c.path);
        ASSERT_EQ(first.status, 200u) << body(first);
        EXPECT_EQ(std::string(first.type), c.type);
        EXPECT_FALSE(first.etag.empty());
        // When the contents come through a descriptor, body() has nothing to search, so only
        // status, type and ETag are checked.
        if (first.fd < 0) {
            EXPECT_NE(body(first).find(c.holds), std::string::npos) << body(first).substr(0, 400);
        }
        RxReply again = get(c.path, first.etag.c_str());
        EXPECT_EQ(again.status, 304u);
        EXPECT_EQ(body(again), "");
        // A 304 must not carry an open file either.
        EXPECT_LT(again.fd, 0);
        // An ETag that does not match has to bring the full answer again.
        EXPECT_EQ(get(c.path, "\"other\"").status, 200u);
    }
    // The table's page argument, and a page past the last is the last.
    EXPECT_NE(body(get("/passes", nullptr, "9")).find("2 passes"), std::string::npos);
    // Well formed, but one second later than an existing capture, so no such file is there.
    EXPECT_EQ(get("/pass/pass-20261223-175005.raw").status, 404u);
    EXPECT_EQ(get("/merged/pass-20261223-175004+W1AW.sxa").status, 404u) << "a station's share is no observation's";
}

TEST_F(OrbirxArchive, AChangeOfDirChangesThePagesValidator)
{
    RxReply before = get("/passes");
    RxReply file_before = get("/pass-20261223-175004.sxa.csv");
    // The pages are not reset after this write, so they have to notice the new capture themselves.
    write_file(dir + "/pass-20261224-100000.raw", "\xC0");
    RxReply after = get("/passes", before.etag.c_str());
    EXPECT_EQ(after.status, 200u);
    EXPECT_NE(after.etag, before.etag);
    EXPECT_NE(body(after).find("3 passes"), std::string::npos);
    EXPECT_EQ(get("/pass-20261223-175004.sxa.csv", file_before.etag.c_str()).status, 304u)
        << "a file's own downloads depend on it alone";
}

TEST_F(OrbirxArchive, TheCsvIsSxtoolCsvs)
{
    ProcessResult r = run_sxtool({"csv", dir + "/pass-20261223-175004.sxa"}, scratch);
    // Stops here if the tool failed, since its output would then be no measure for the page.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(body(get("/pass-20261223-175004.sxa.csv")), r.out);
}

}  // namespace
