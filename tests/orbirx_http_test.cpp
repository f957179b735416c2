// orbirx's web pages without a browser: the router's accepted and refused requests, the
// --http option, the pictures put back together from the pipe's bytes however they are
// cut, and orbiplot's screen feed: one picture per change, none while nothing changes, a
// full pipe never waited for and a frame never torn.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "display/display_select.h"
#include "display/text_output.h"
#include "common/settings.h"
#include "format/screen_handover.h"
#include "host/views/screen_feed.h"
#include "pc/video/video.h"
#include "rx_command_line.h"
#include "rx_http_route.h"
#include "rx_screen.h"

namespace {

// Stands in for DIR's listing. The .sx12 entry is there on purpose: it is listed yet must still
// get 404, which shows that a name has to fit the archive's patterns as well as be present.
const std::vector<std::string> listing = {
    "pass-20261223-175004.raw", "pass-20261223-175004.sx5", "pass-20261223-175004.sp5",
    "pass-20261223-175004.qxc", "pass-20261223-175004.sxa", "pass-20261223-175004.sxf",
    "pass-20261223-175004.sx12", "pass-20261223-175004-2.raw", "pass-20261223-175004+W1AW.raw",
    "pass-20261223-175004+W1AW.sx5",
};

// One request and the whole answer expected for it. The name is the listed file behind the page,
// so it is empty for pages that need no file and for refusals.
struct RouteCase {
    const char* method;
    const char* path;
    int status;
    RxPage page;
    // Holds the archive file without the page's own prefix or suffix:
    // /merged/pass-20261223-175004.sx5.fits must give pass-20261223-175004.sx5.
    const char* name;
};

// The refusals fall into three groups. 405 answers a method other than GET or HEAD, matched by
// case; 400 answers a path that is malformed or could climb, such as a dot segment, a backslash,
// an encoded slash, a control byte or a broken escape; 404 answers a well-formed path that names
// nothing served. Keep new rows to that split, since the status is compared exactly.
const RouteCase route_cases[] = {
    {"GET", "/", 200, rx_page_live, ""},
    {"HEAD", "/", 200, rx_page_live, ""},
    {"GET", "/status", 200, rx_page_status, ""},
    {"GET", "/screen.png", 200, rx_page_screen, ""},
    {"GET", "/passes", 200, rx_page_passes, ""},
    {"GET", "/spectrum/5", 200, rx_page_spectrum, ""},
    {"GET", "/pass-20261223-175004.raw", 200, rx_page_file, "pass-20261223-175004.raw"},
    {"GET", "/pass-20261223-175004-2.raw", 200, rx_page_file, "pass-20261223-175004-2.raw"},
    {"GET", "/pass-20261223-175004.sx5", 200, rx_page_file, "pass-20261223-175004.sx5"},
    {"GET", "/pass-20261223-175004.qxc", 200, rx_page_file, "pass-20261223-175004.qxc"},
    {"GET", "/pass-20261223-175004.sxa", 200, rx_page_file, "pass-20261223-175004.sxa"},
    {"GET", "/pass-20261223-175004.sxf.png", 200, rx_page_picture, "pass-20261223-175004.sxf"},
    {"GET", "/spectrum/15", 200, rx_page_spectrum, ""},
    // The archive's own pages of a file: a pass, a spectrum's CSV and FITS, an observation's merge.
    {"GET", "/pass/pass-20261223-175004.raw", 200, rx_page_pass, "pass-20261223-175004.raw"},
    {"GET", "/pass-20261223-175004.sx5.csv", 200, rx_page_csv, "pass-20261223-175004.sx5"},
    {"GET", "/pass-20261223-175004.sxf.fits", 200, rx_page_fits, "pass-20261223-175004.sxf"},
    {"GET", "/merged/pass-20261223-175004.sx5", 200, rx_page_merged, "pass-20261223-175004.sx5"},
    {"GET", "/merged/pass-20261223-175004.sx5.fits", 200, rx_page_merged, "pass-20261223-175004.sx5"},
    {"GET", "/merged/pass-20261223-175004.sxa.png", 200, rx_page_merged, "pass-20261223-175004.sxa"},
    {"GET", "/pass-20261223-175004+W1AW.sx5", 200, rx_page_file, "pass-20261223-175004+W1AW.sx5"},
    {"GET", "/pass/pass-20261223-175004+W1AW.raw", 404, rx_page_refused, ""},
    {"GET", "/pass/pass-20261223-175004.sx5", 404, rx_page_refused, ""},
    {"GET", "/pass/pass-20261223-175005.raw", 404, rx_page_refused, ""},
    {"GET", "/pass/../pass-20261223-175004.raw", 400, rx_page_refused, ""},
    {"GET", "/pass/", 404, rx_page_refused, ""},
    {"GET", "/merged/pass-20261223-175004.raw", 404, rx_page_refused, ""},
    {"GET", "/merged/pass-20261223-175004.sx5.csv", 404, rx_page_refused, ""},
    {"GET", "/merged/pass-20261223-175004.sp5", 404, rx_page_refused, ""},
    {"GET", "/merged/x/pass-20261223-175004.sx5", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.sp5.fits", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.raw.csv", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175006.sx5.fits", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.sx5.png", 200, rx_page_picture, "pass-20261223-175004.sx5"},
    // An escape that decodes to an ordinary character names the same file.
    {"GET", "/pass-20261223-175004%2Eraw", 200, rx_page_file, "pass-20261223-175004.raw"},
    // Only GET and HEAD.
    {"POST", "/", 405, rx_page_refused, ""},
    {"PUT", "/pass-20261223-175004.raw", 405, rx_page_refused, ""},
    {"DELETE", "/pass-20261223-175004.raw", 405, rx_page_refused, ""},
    {"get", "/", 405, rx_page_refused, ""},
    // Climbing, encoded slashes and what a name never holds.
    {"GET", "/../etc/passwd", 400, rx_page_refused, ""},
    {"GET", "/..", 400, rx_page_refused, ""},
    {"GET", "/%2e%2e/etc/passwd", 400, rx_page_refused, ""},
    {"GET", "/%2E%2E", 400, rx_page_refused, ""},
    {"GET", "/spectrum/../passes", 400, rx_page_refused, ""},
    {"GET", "/x/./pass-20261223-175004.raw", 400, rx_page_refused, ""},
    {"GET", "/..%2fetc%2fpasswd", 400, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.raw%2F", 400, rx_page_refused, ""},
    {"GET", "/%5c..%5cetc", 400, rx_page_refused, ""},
    {"GET", "/a\\b", 400, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.raw%00.png", 400, rx_page_refused, ""},
    {"GET", "/%0a", 400, rx_page_refused, ""},
    {"GET", "/%", 400, rx_page_refused, ""},
    {"GET", "/%2", 400, rx_page_refused, ""},
    {"GET", "/%zz", 400, rx_page_refused, ""},
    {"GET", "", 400, rx_page_refused, ""},
    {"GET", "passes", 400, rx_page_refused, ""},
    {"GET", "/.hidden.sx5", 400, rx_page_refused, ""},
    // Names outside the archive's patterns, or not in DIR, or not exactly as listed.
    {"GET", "/etc/passwd", 404, rx_page_refused, ""},
    {"GET", "//pass-20261223-175004.raw", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.raw/", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175005.raw", 404, rx_page_refused, ""},
    {"GET", "/PASS-20261223-175004.RAW", 404, rx_page_refused, ""},
    {"GET", "/spectrum.log", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.sp5.png", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.raw.png", 404, rx_page_refused, ""},
    {"GET", "/spectrum/", 404, rx_page_refused, ""},
    {"GET", "/spectrum/1000", 404, rx_page_refused, ""},
    {"GET", "/spectrum/16", 404, rx_page_refused, ""},
    {"GET", "/spectrum/f", 404, rx_page_refused, ""},
    {"GET", "/pass-20261223-175004.sx12", 404, rx_page_refused, ""},
    {"GET", "/spectrum/5x", 404, rx_page_refused, ""},
    {"GET", "/passes/", 404, rx_page_refused, ""},
};

// Runs the table through route_request, which takes the path and the listing in one call; the next
// test drives the two halves, route_path and route_listed, apart.
TEST(OrbirxHttpRoute, AcceptsThePagesAndListedFilesAndRefusesTheRest)
{
    for (const RouteCase& c : route_cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        RxRoute route = route_request(c.method, c.path, listing);
        EXPECT_EQ(route.status, c.status);
        EXPECT_EQ(route.page, c.page);
        EXPECT_EQ(route.name, c.name);
    }
    // The table has no column for the spectrum's number, so it is checked here. In a path the
    // number is decimal, 0 to 15: 12 means twelve, and /spectrum/f is refused, while in a file
    // name the same number is one hex digit.
    EXPECT_EQ(route_request("GET", "/spectrum/12", listing).spectrum, 12u);
}

TEST(OrbirxHttpRoute, NamesAFileBeforeTheListingAndKeepsItOnlyWhenListed)
{
    // The pages route alike with and without DIR's listing; a file waits for it.
    RxRoute before = route_path("GET", "/pass-20261223-175004.sx5.png");
    // Without a listing the route already has its page and file name, though nothing has shown yet
    // that the file exists.
    EXPECT_EQ(before.page, rx_page_picture);
    EXPECT_EQ(before.name, "pass-20261223-175004.sx5");
    EXPECT_EQ(route_listed(before, listing).page, rx_page_picture);
    // The listing still holds a file of the same pass, but not the .sx5 the picture is made from,
    // so the route must turn into a refusal.
    RxRoute gone = route_listed(before, {"pass-20261223-175004.raw"});
    EXPECT_EQ(gone.page, rx_page_refused);
    EXPECT_EQ(gone.status, 404);
    // The name is cleared too, so a refused route carries no file name that a caller could go on
    // to open.
    EXPECT_EQ(gone.name, "");
    // An empty listing refuses only routes that name a file; the status page passes unchanged.
    EXPECT_EQ(route_listed(route_path("GET", "/status"), {}).page, rx_page_status);
    // A path already refused keeps its own status: 400 must not become 404 because the listing has
    // no such file.
    EXPECT_EQ(route_listed(route_path("GET", "/%2e%2e"), listing).status, 400);
}

TEST(OrbirxHttpRoute, TakesTheSeenStampOnlyAsAPlainNumber)
{
    // When ok is false the seen field is not compared; the test then looks for its own starting
    // value instead.
    struct SeenCase {
        const char* value;
        bool ok;
        uint64_t seen;
    };
    // The largest 64-bit value is accepted and the next one up is refused rather than wrapping to
    // 0. Leading zeros are fine in 007, but the long row of zeros ending in 1 is refused for
    // having more digits than the largest value, small as its number is.
    const SeenCase cases[] = {
        {"0", true, 0},
        {"17", true, 17},
        {"007", true, 7},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"000000000000000000001", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
    };
    for (const SeenCase& c : cases) {
        SCOPED_TRACE(c.value);
        // A starting value that no row expects, so a refused text that still wrote to the output
        // would show.
        uint64_t seen = 12345;
        EXPECT_EQ(status_seen(c.value, seen), c.ok);
        EXPECT_EQ(seen, c.ok ? c.seen : 12345u) << "untouched when refused";
    }
}

TEST(OrbirxHttpRoute, RefusesOverLongPathsWhateverTheyName)
{
    // With the leading slash this is one character over rx_http_path_limit, the shortest path that
    // must be refused by that count.
    std::string path = "/" + std::string(rx_http_path_limit, 'a');
    EXPECT_EQ(route_request("GET", path, listing).status, 414);
    // A listed name padded with escapes of ordinary characters is refused all the same.
    std::string padded = "/pass-20261223-175004";
    while (padded.size() <= rx_http_path_limit) padded += "%2E";
    // The listing holds the padded path itself, so the 414 must come from the length and not from
    // a missing file. The length counts as sent: each %2E takes three characters although it
    // decodes to one.
    EXPECT_EQ(route_request("GET", padded, {padded}).status, 414);
}

TEST(OrbirxHttpRoute, ServesOnlyTheArchivesNamePatterns)
{
    // Spectrum is -1 for a name without a spectrum number, whether or not the archive serves it:
    // a.sp1 is served and still gives -1.
    struct NameCase {
        const char* name;
        bool archive;
        int spectrum;
    };
    // The suffix ends in exactly one lower-case hex digit, so .sxa gives 10 and .sxf gives 15,
    // while .sxA, .sxg and .sx12 style endings are refused. Something must stand before the
    // suffix, and a .raw name must also begin with pass- and have more after it: pass-x.raw
    // passes, pass-.raw and capture.raw do not.
    const NameCase cases[] = {
        {"pass-20261223-175004.raw", true, -1}, {"pass-x.raw", true, -1},     {"x.sx5", true, 5},
        {"x.sx0", true, 0},                     {"x.sxa", true, 10},          {"x.sxf", true, 15},
        {"x.sxA", false, -1},                   {"x.sxg", false, -1},         {"pass-1.sx10", false, -1},
        {"pass-1.sx255", false, -1},            {"a.sp1", true, -1},          {"a.spf", true, -1},
        {"a.qxb", true, -1},                    {"a.qx12", false, -1},        {"a.sx", false, -1},
        {".sx5", false, -1},                    {"capture.raw", false, -1},   {"pass-.raw", false, -1},
        {"a b.sx5", false, -1},                 {"a/b.sx5", false, -1},       {"spectrum.log", false, -1},
        {"a.sx5.png", false, -1},               {".sxa", false, -1},          {"pass-1+W1AW.sx3", true, 3},
        {"pass-1+W1AW.raw", true, -1},
        {"", false, -1},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive_file_name(c.name), c.archive);
        EXPECT_EQ(spectrum_number(c.name), c.spectrum);
    }
    // The longest name allowed is 128 characters: 125 + 4 = 129 is refused, 124 + 4 = 128 is
    // accepted.
    EXPECT_FALSE(archive_file_name(std::string(125, 'a') + ".sx5"));
    EXPECT_TRUE(archive_file_name(std::string(124, 'a') + ".sx5"));
}

TEST(OrbirxHttpOption, TakesAPortAndAnAddress)
{
    // Address and port are compared only for accepted values, and the address is expected without
    // its brackets.
    struct OptionCase {
        const char* value;
        bool ok;
        const char* address;
        const char* port;
    };
    // A port alone binds to the loopback address, so reaching the pages from another machine takes
    // an explicit address. An IPv6 address needs brackets, because in ::1:8080 nothing marks where
    // the address ends and the port begins.
    const OptionCase cases[] = {
        {"8080", true, "127.0.0.1", "8080"},      {"0.0.0.0:80", true, "0.0.0.0", "80"},
        {"[::1]:8080", true, "::1", "8080"},      {"192.168.1.5:65535", true, "192.168.1.5", "65535"},
        {"0", false, "", ""},                     {"65536", false, "", ""},
        {"::1:8080", false, "", ""},              {"[::1]8080", false, "", ""},
        {"[]:80", false, "", ""},                 {":80", false, "", ""},
        {"host:", false, "", ""},                 {"", false, "", ""},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.value);
        RxOptions options;
        std::string error;
        // The lone dash is a valid SOURCE, so a refusal of the line can only come from the --http
        // value.
        std::vector<std::string> words = {"--http", c.value, "-"};
        EXPECT_EQ(parse_command_line(words, options, error), c.ok ? rx_ok : rx_usage);
        if (!c.ok) {
            // The error must name the option, so that the operator can tell which word was
            // refused.
            EXPECT_NE(error.find("--http"), std::string::npos) << error;
            continue;
        }
        EXPECT_TRUE(options.http);
        EXPECT_EQ(options.http_address, c.address);
        EXPECT_EQ(options.http_port, c.port);
    }
    RxOptions options;
    std::string error;
    // With no word after it the option lacks its value, which is a usage error and not a default
    // port.
    EXPECT_EQ(parse_command_line({"--http"}, options, error), rx_usage);
    EXPECT_EQ(parse_command_line({"-"}, options, error), rx_ok);
    // The web pages are off unless asked for.
    EXPECT_FALSE(options.http);
}

// Builds one frame as it travels in the pipe: a header of fixed size that carries the picture's
// length, then the picture's bytes. The tests use the same header writer as the shared hand-over
// code, so they do not depend on the header's layout.
std::string framed(const std::string& picture)
{
    // The string gets its full header size first, because the next call writes straight into its
    // buffer.
    std::string frame(screen_frame_header_bytes, '\0');
    put_screen_frame_header(reinterpret_cast<uint8_t*>(frame.data()), uint32_t(picture.size()));
    return frame + picture;
}

TEST(OrbirxScreenFrames, KeepsTheNewestWholePictureHoweverTheBytesAreCut)
{
    // Three lengths that differ (13, 6 and 17 bytes), so a reader that kept an old length for the
    // next frame would lose its place.
    const std::string stream = framed("first picture") + framed("second") + framed("third, the newest");
    // Pieces of one byte cut every header and picture; the full size brings all three frames in
    // one call, where only the last picture can be handed back.
    for (size_t piece : {size_t(1), size_t(3), size_t(4), size_t(7), stream.size()}) {
        SCOPED_TRACE(piece);
        RxScreenFrames frames;
        std::string newest;
        int whole = 0;
        for (size_t at = 0; at < stream.size(); at += piece) {
            size_t n = std::min(piece, stream.size() - at);
            int got = screen_frames_take(frames, reinterpret_cast<const uint8_t*>(stream.data() + at), n, newest);
            // A negative result means the stream was given up. It must stop the test here, since
            // adding it to the count would hide it.
            ASSERT_GE(got, 0);
            whole += got;
        }
        // Each call returns how many pictures it completed, so the sum is 3 for every piece size,
        // even where one call overwrote two pictures with a third.
        EXPECT_EQ(whole, 3);
        EXPECT_EQ(newest, "third, the newest");
        // The stream ends on a frame's end, so no bytes may be left waiting for more.
        EXPECT_TRUE(frames.partial.empty());
    }
}

TEST(OrbirxScreenFrames, GivesUpOnAFrameNoScreenCouldBe)
{
    // An empty picture, one byte over the largest allowed, and the largest length 32 bits can
    // hold.
    for (uint32_t bytes : {uint32_t(0), screen_frame_max_bytes + 1, uint32_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(bytes);
        uint8_t header[screen_frame_header_bytes];
        put_screen_frame_header(header, bytes);
        RxScreenFrames frames;
        std::string newest;
        // Only the header is given: the length must be refused before any picture byte arrives, so
        // that a bad one is never waited for or stored.
        EXPECT_EQ(screen_frames_take(frames, header, sizeof header, newest), -1);
        EXPECT_TRUE(newest.empty());
    }
}

TEST(OrbirxScreenHandover, TakesOnlyADescriptorAboveTheStandardOnes)
{
    // An fd of -1 marks a text that must be refused.
    struct HandoverCase {
        const char* text;
        int fd;
    };
    // Accepted numbers run from 3, the first above standard input, output and error, to 999999.
    // The text must be the number and nothing else: a trailing blank or :x refuses it.
    const HandoverCase cases[] = {{"3", 3}, {"999999", 999999}, {"2", -1}, {"0", -1}, {"1000000", -1},
                                  {"", -1}, {"3:x", -1},        {"-4", -1}, {"4 ", -1}};
    for (const HandoverCase& c : cases) {
        SCOPED_TRACE(c.text);
        int fd = -1;
        EXPECT_EQ(parse_screen_handover(c.text, &fd), c.fd >= 0 ? 1 : 0);
        if (c.fd >= 0) {
            EXPECT_EQ(fd, c.fd);
        }
    }
    // A missing text, as from an unset environment variable, is refused without touching the
    // output pointer, which is null here too.
    EXPECT_EQ(parse_screen_handover(nullptr, nullptr), 0);
    int fd = -1;
    // What the formatter writes must be read back as the same descriptor, since the two sides sit
    // in different programs.
    EXPECT_EQ(parse_screen_handover(format_screen_handover(17).c_str(), &fd), 1);
    EXPECT_EQ(fd, 17);
}

// Runs the screen feed on a real pipe: the view writes frames to one end and each test decides
// when to read the other. Leaving pictures unread is how a test plays a slow reader.
class ScreenFeedTest : public ProgramTest {
protected:
    int pipe_fds[2] = {-1, -1};
    // Value-initialised, so its function pointers are null until screen_feed_view fills them;
    // TearDown relies on that when SetUp stopped early.
    HostView view{};
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        // The write end stays open during a test, so a blocking read of an empty pipe would never
        // return. Non-blocking, it fails at once and pictures() can stop there.
        fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(screen_feed_view(std::to_string(pipe_fds[1]).c_str(), view));
        settings.adapter_selector = 3;
        select_display();
    }
    void TearDown() override
    {
        if (view.close) view.close();
        // A test that closes the read end itself sets it to -1, so that it is not closed twice.
        if (pipe_fds[0] >= 0) close(pipe_fds[0]);
        ProgramTest::TearDown();
    }
    // Every whole picture waiting in the pipe.
    std::vector<std::string> pictures()
    {
        // The decoder lives for one call only, so a frame begun in one call could not be completed
        // in the next; the check at the end catches that case.
        RxScreenFrames frames;
        std::vector<std::string> got;
        uint8_t buffer[65536];
        for (;;) {
            ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            std::string newest;
            size_t at = 0;
            // One frame at a time, so each picture is seen.
            while (at < size_t(n)) {
                // screen_frames_take hands back only the newest picture, so a larger piece holding
                // two frames would lose the first and spoil the tests' counts.
                int whole = screen_frames_take(frames, buffer + at, 1, newest);
                EXPECT_GE(whole, 0);
                if (whole > 0) got.push_back(newest);
                ++at;
            }
        }
        // Bytes left over mean that the feed wrote part of a frame and stopped.
        EXPECT_TRUE(frames.partial.empty()) << "a torn frame";
        return got;
    }
};

TEST_F(ScreenFeedTest, OnePicturePerChangeAndNoneWhileNothingChanges)
{
    view.draw(ViewDraw::now);
    std::vector<std::string> got = pictures();
    ASSERT_EQ(got.size(), 1u);
    // A PNG file starts with the byte 0x89 and then these three letters, hence the offset of 1.
    EXPECT_EQ(got[0].substr(1, 3), "PNG");
    // Even a draw asked for now sends nothing when the screen is the same as in the last picture.
    view.draw(ViewDraw::now);
    EXPECT_TRUE(pictures().empty());
    EXPECT_EQ(view.draw(ViewDraw::wait), -1) << "nothing waits to be drawn";
    // Changes the screen, so that a picture is owed from here on.
    print_text("processing SPECT packets");
    // Within the pace the change waits, and the wait says how long.
    view.draw(ViewDraw::poll);
    EXPECT_TRUE(pictures().empty());
    int step = view.draw(ViewDraw::wait);
    // Zero would make the caller spin and -1 would mean that nothing is owed; the rest of the pace
    // lies between 1 ms and one full period.
    EXPECT_GT(step, 0);
    EXPECT_LE(step, screen_frame_period_ms);
    // The file's end sends its last screen whatever the pace.
    view.file_done("pass.raw");
    EXPECT_EQ(pictures().size(), 1u);
}

TEST_F(ScreenFeedTest, APictureNotTakenHoldsBackTheNextButNotTheLast)
{
    // This picture is deliberately left unread until the feed has been seen to hold back.
    view.draw(ViewDraw::now);
    print_text("processing SPECT packets");
    // Sleeps 20 ms past the period, so the pace can no longer be the reason why nothing is sent.
    usleep((screen_frame_period_ms + 20) * 1000);
    // The pace has passed, but the first picture is still in the pipe: none is made.
    view.draw(ViewDraw::poll);
    int step = view.draw(ViewDraw::wait);
    // The pace is already over, so a wait worked out from it would be zero and the caller would
    // spin until the reader took the picture.
    EXPECT_EQ(step, screen_frame_period_ms) << "looked at again a pace later, not at once";
    // Only the first picture is there, which shows that the poll above added none; reading it also
    // frees the feed.
    EXPECT_EQ(pictures().size(), 1u);
    // Taken, the change goes out at the next tick.
    view.draw(ViewDraw::poll);
    EXPECT_EQ(pictures().size(), 1u);
    // The file's last screen goes whether or not the one before was taken.
    print_text(" more");
    view.draw(ViewDraw::poll);  // within the pace: nothing
    view.file_done("pass.raw");
    print_text(" and more");
    // The picture from the first file_done is still unread, and this one must go out all the same.
    view.file_done("pass.raw");
    // One picture for each file_done.
    EXPECT_EQ(pictures().size(), 2u);
}

TEST_F(ScreenFeedTest, AFullPipeDropsPicturesAndNeverTearsOne)
{
    // Fill the pipe to the brim: a picture then finds no room.
    std::string filler(4096, 'x');
    // A second descriptor for the same pipe, used only for filling it and closed before the feed
    // is called.
    int probe = dup(pipe_fds[1]);
    fcntl(probe, F_SETFL, O_NONBLOCK);
    size_t filled = 0;
    for (;;) {
        ssize_t n = write(probe, filler.data(), filler.size());
        // A full pipe makes the non-blocking write fail, which ends the loop. Linux writes up to
        // 4096 bytes to a pipe whole or not at all, so with the usual 64 KiB pipe this is 16
        // writes.
        if (n <= 0) break;
        filled += size_t(n);
    }
    close(probe);
    view.file_done("pass.raw");  // returns at once: the test would hang otherwise
    // Empty the filler; what follows is whole frames only.
    std::string drain(filled, '\0');
    size_t got = 0;
    while (got < filled) {
        // Asks for no more than the filler still left, so that no byte of a frame behind it could
        // be swallowed.
        ssize_t n = read(pipe_fds[0], drain.data() + got, filled - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    // Filler left in the pipe would be read as a frame header below, so the test stops here if any
    // remains.
    ASSERT_EQ(got, filled);
    // The dropped picture is still owed: the next chance sends it, whole.
    view.file_done("pass.raw");
    // The screen has not changed since the dropped picture, so this one arrives only because a
    // drop does not count as sent.
    EXPECT_EQ(pictures().size(), 1u);
}

TEST_F(ScreenFeedTest, AReaderThatWentAwayEndsTheFeedAndNothingElse)
{
    // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test
    // program; ignored, the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);  // as orbiplot's host has it
    close(pipe_fds[0]);
    pipe_fds[0] = -1;
    // The first write after the reader left: its failure is what ends the feed.
    view.file_done("pass.raw");
    print_text("more");
    view.file_done("pass.raw");
    // The screen has changed since, yet nothing is reported as waiting: an ended feed no longer
    // asks its caller to come back.
    EXPECT_EQ(view.draw(ViewDraw::wait), -1);
}

// Covers each way a descriptor can be wrong: a pipe's other end, no text at all, a standard
// descriptor, and a writable file that is no pipe.
TEST(ScreenFeed, RefusesWhatIsNoPipesWriteEnd)
{
    HostView view{};
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_FALSE(screen_feed_view(std::to_string(fds[0]).c_str(), view)) << "the read end";
    EXPECT_FALSE(screen_feed_view(nullptr, view));
    EXPECT_FALSE(screen_feed_view("1", view));
    int file = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_FALSE(screen_feed_view(std::to_string(file).c_str(), view)) << "not a pipe";
    close(file);
    close(fds[0]);
    close(fds[1]);
    // After four refusals the view is still unfilled, so a caller can go on without a feed.
    EXPECT_EQ(view.draw, nullptr);
}

}  // namespace
