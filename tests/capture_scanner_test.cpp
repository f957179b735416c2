// The capture scanner: frame starts found wherever they fall against the window's slides,
// each examined once and in stream order; destinations told apart by six raw bytes; the
// stop question. Frames are data chunks of spectrum 3, so the count, the presence map and
// the order of plot calls show exactly which frames were examined and how often.
#include <cstdio>
#include <cstring>

#include "capture_fixture.h"
#include "common/settings.h"
#include "console/keyboard_prompts.h"
#include "display/text_output.h"
#include "pc/dos/keyboard.h"

namespace {

std::string chunk(int c, const std::string& extra = "")
{
    return plain_chunk_frame(3, 0, 4, c, extra);
}

// The frame with its opening FEND left off, for layouts where a run of FENDs opens it.
std::string without_opening(const std::string& frame)
{
    return frame.substr(1);
}

std::vector<uint16_t> channels_of(std::initializer_list<int> chunks)
{
    std::vector<uint16_t> channels;
    for (int c : chunks) channels.push_back(uint16_t(128 * c));
    return channels;
}

using CaptureScanner = CaptureTest;

TEST_F(CaptureScanner, WindowCasesByOffset)
{
    const size_t f = plain_frame_bytes;
    const std::string fends3(3, '\xC0');
    const std::string long_frame = chunk(1, filler(600 - f));  // 600 bytes FEND to FEND
    ASSERT_EQ(long_frame.size(), 600u);
    struct Case {
        const char* name;
        std::string bytes;
        long count;
        std::vector<uint16_t> channels;
    };
    const Case cases[] = {
        {"frames back to back", chunk(0) + chunk(1) + chunk(2), 3, channels_of({0, 1, 2})},
        {"one FEND shared by two frames", chunk(0) + without_opening(chunk(1)), 2, channels_of({0, 1})},
        {"first FEND at offset 1500", filler(1500) + chunk(0) + chunk(1), 2, channels_of({0, 1})},
        {"first FEND at offset 1023, the last byte of a full first read", filler(1023) + chunk(0) + chunk(1), 2,
         channels_of({0, 1})},
        {"first FEND at offset 1024, the first byte of the second read", filler(1024) + chunk(0), 1,
         channels_of({0})},
        {"frame start at 511", chunk(0) + filler(511 - f) + chunk(1) + chunk(2), 3, channels_of({0, 1, 2})},
        {"frame start at 512", chunk(0) + filler(512 - f) + chunk(1) + chunk(2), 3, channels_of({0, 1, 2})},
        {"frame start at 700", chunk(0) + filler(700 - f) + chunk(1) + chunk(2), 3, channels_of({0, 1, 2})},
        {"run of FENDs ending at offset 1023",
         chunk(0) + filler(1021 - f) + fends3 + without_opening(chunk(1)) + chunk(2), 3, channels_of({0, 1, 2})},
        {"run of FENDs across offset 1024", chunk(0) + filler(1021 - f) + std::string(6, '\xC0') +
         without_opening(chunk(1)) + chunk(2), 3, channels_of({0, 1, 2})},
        {"opening FEND is the first byte of the first slide", chunk(0) + filler(1024 - f) + chunk(1) + chunk(2), 3,
         channels_of({0, 1, 2})},
        {"opening FEND is the first byte of the second slide", chunk(0) + filler(1536 - f) + chunk(1), 2,
         channels_of({0, 1})},
        {"600-byte frame seen whole", chunk(0) + long_frame + chunk(2), 3, channels_of({0, 1, 2})},
        {"600-byte frame cut at the guard FEND", chunk(0) + filler(480 - f) + long_frame + chunk(2), 3,
         channels_of({0, 1, 2})},
        {"600-byte frame starting at 511", chunk(0) + filler(511 - f) + long_frame + chunk(2) + chunk(3), 4,
         channels_of({0, 1, 2, 3})},
        {"last frame cut off before its closing FEND", chunk(0) + chunk(1).substr(0, f - 1), 2, channels_of({0, 1})},
        {"empty file", "", 0, {}},
        {"no FEND at all", filler(3000), 0, {}},
        {"nothing but FENDs", std::string(2500, '\xC0'), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plot_calls.clear();
        EXPECT_EQ(scan_bytes(c.bytes), c.count);
        EXPECT_EQ(plotted_channels(), c.channels);
        EXPECT_EQ(dos_open_handle_count(), 0) << "no side or capture file left open";
    }
}

// Every position of a frame against the slides: a stretch of filler of every length moves
// the frames behind it through offsets 511/512, 1023/1024 and 1535/1536 of the stream.
TEST_F(CaptureScanner, EveryFrameStartExaminedOnceWhereverItFalls)
{
    struct Case {
        const char* name;
        std::string before_second;  // between the first frame and the second frame's body
    };
    const Case separators[] = {
        {"own opening FEND", "\xC0"},
        {"run of four FENDs", std::string(4, '\xC0')},
    };
    for (const Case& s : separators) {
        SCOPED_TRACE(s.name);
        for (size_t gap = 0; gap <= 1700; ++gap) {
            plot_calls.clear();
            std::string bytes = chunk(0) + filler(gap) + s.before_second + without_opening(chunk(1)) +
                                without_opening(chunk(2)) + filler(1100 - gap % 1100) + chunk(3);
            long count = scan_bytes(bytes);
            if (count != 4 || plotted_channels() != channels_of({0, 1, 2, 3})) {
                ADD_FAILURE() << "gap " << gap << ": count " << count << ", " << plot_calls.size() << " plots";
                break;
            }
        }
    }
}

TEST_F(CaptureScanner, BytesBeforeTheFirstFendAreIgnoredAtEveryLength)
{
    for (size_t gap = 0; gap <= 2100; ++gap) {
        plot_calls.clear();
        long count = scan_bytes(filler(gap) + chunk(0) + chunk(1));
        if (count != 2 || plotted_channels() != channels_of({0, 1})) {
            ADD_FAILURE() << "gap " << gap << ": count " << count;
            break;
        }
    }
}

// A frame longer than 514 bytes that starts late in the window ends at the guard FEND:
// the side-file record shows where the scanner saw its end.
TEST_F(CaptureScanner, OverlongFrameIsSeenUpToTheGuardFend)
{
    const std::string other = plain_chunk_frame(5, 0, 4, 1, filler(600 - plain_frame_bytes));
    const size_t start = 480;
    std::string bytes = chunk(0) + filler(start - plain_frame_bytes) + other + chunk(2);
    EXPECT_EQ(scan_bytes(bytes), 3);
    EXPECT_EQ(plotted_channels(), channels_of({0, 2}));
    EXPECT_EQ(read_file(scratch_file("cap.sp5")), bytes.substr(start, 1024 - start) + "\xC0");
}

// The window keeps 512 bytes behind every examined frame start, so a frame of 514 bytes,
// FEND to FEND, reaches its own closing FEND wherever it starts; one byte more and a start
// at 511 ends at the guard. The side-file record shows the end the scanner saw.
TEST_F(CaptureScanner, FramesOfUpTo514BytesAreSeenWholeAtEveryStart)
{
    const std::string whole = plain_chunk_frame(5, 0, 4, 1, filler(514 - plain_frame_bytes));
    ASSERT_EQ(whole.size(), 514u);
    for (size_t start = plain_frame_bytes; start <= 1700; ++start) {
        std::string bytes = chunk(0) + filler(start - plain_frame_bytes) + whole + chunk(2);
        std::remove(scratch_file("cap.sp5").c_str());
        if (scan_bytes(bytes) != 3 || read_file(scratch_file("cap.sp5")) != whole) {
            ADD_FAILURE() << "514-byte frame starting at " << start << " not seen whole";
            break;
        }
    }
    const std::string longer = plain_chunk_frame(5, 0, 4, 1, filler(515 - plain_frame_bytes));
    std::remove(scratch_file("cap.sp5").c_str());
    EXPECT_EQ(scan_bytes(chunk(0) + filler(511 - plain_frame_bytes) + longer + chunk(2)), 3);
    EXPECT_EQ(read_file(scratch_file("cap.sp5")), longer.substr(0, 513) + "\xC0");
}

TEST_F(CaptureScanner, DestinationIsComparedByItsSixRawBytes)
{
    std::string good = chunk(0);
    for (size_t position = 2; position <= 7; ++position) {
        SCOPED_TRACE(position);
        std::string changed = good;
        changed[position] = char(changed[position] ^ 0x02);
        EXPECT_EQ(scan_bytes(changed + chunk(1)), 1);
        EXPECT_EQ(plotted_channels().back(), 128);
        plot_calls.clear();
    }
    std::string port10 = good;
    port10[1] = '\x10';
    EXPECT_EQ(scan_bytes(port10), 1) << "another KISS port is handled alike";

    SynthFrame near_miss = synth_chunk_frame(3, 0, 4, 2);
    near_miss.destination = "SPECTR";
    EXPECT_EQ(scan_bytes(synth_kiss_frame(near_miss)), 0);
}

TEST_F(CaptureScanner, PhotoFramesGoToTheirSideFileOnlyWhenExtractionIsOn)
{
    SynthFrame photo;
    photo.destination = "PHOTO";
    photo.destination_ssid = 10;
    photo.information = "image bytes \xC0 escaped";
    std::string bytes = chunk(0) + synth_kiss_frame(photo) + chunk(1);

    EXPECT_EQ(scan_bytes(bytes), 2);
    EXPECT_FALSE(file_exists(scratch_file("cap.qxa")));

    settings.picture_extract = true;
    EXPECT_EQ(scan_bytes(bytes), 2) << "picture frames are not counted";
    EXPECT_EQ(read_file(scratch_file("cap.qxa")), synth_kiss_frame(photo));
    EXPECT_EQ(stdout_text, "");
}

TEST_F(CaptureScanner, HeaderFramesAloneCountNothingButFixTheNumber)
{
    std::string header = synth_kiss_frame(synth_header_frame(7, 0, 4));
    EXPECT_EQ(scan_bytes(header + header), 0);
    EXPECT_EQ(spectrum.current_number, 7);
}

TEST_F(CaptureScanner, SynthesizedCaptureWithEveryDisturbanceAssemblesItsSpectrum)
{
    SynthPlan plan;
    plan.seed = 99;
    plan.shuffle = true;
    plan.repeat_percent = 20;
    plan.other_numbers = {5};
    plan.photo_frames = 5;
    plan.foreign_frames = 10;
    plan.noise_stretches = 4;
    plan.fend_runs = true;
    plan.random_ports = true;
    plan.repeaters = 2;
    plan.bad_frames = 3;
    plan.long_frames = 3;
    EXPECT_GT(scan_bytes(synth_capture(plan)), 2 * 64);
    EXPECT_EQ(spectrum.current_number, 3);
    ASSERT_EQ(present_chunks().size(), 64u);
    for (int c = 0; c < 64; ++c) {
        std::string expected = synth_chunk_information(3, 0, 4, c).substr(4);
        ASSERT_EQ(stored_chunk(c), expected) << "chunk " << c;
    }
}

// A key source that answers only once a read waits, so the keys outlive drain_keys.
const char* answer_keys = "";
int answer_when_asked(bool wait)
{
    if (wait && *answer_keys) {
        keyboard_push_text(answer_keys);
        answer_keys = "";
    }
    return 1;
}

TEST_F(CaptureScanner, StopQuestionAnsweredNoGoesOn)
{
    set_cursor(24, 0);
    print_text("processing SPECT packets from cap.raw");
    keyboard_push_text("x");  // no answer follows: the end of input answers no
    EXPECT_EQ(scan_bytes(chunk(0) + chunk(1) + chunk(2)), 3);
    EXPECT_EQ(spectrum.current_number, 3);
    std::string row = screen_row(24);
    EXPECT_EQ(row.substr(0, 17), "processing SPECT ");
    EXPECT_EQ(row.substr(17, 46), std::string(46, ' '));
    EXPECT_EQ(keyboard_queued(), 0u);
}

TEST_F(CaptureScanner, StopQuestionAnsweredYesEndsTheScanAtOnce)
{
    keyboard_attach_source(answer_when_asked);
    answer_keys = "y\r";
    keyboard_push_text("x");
    EXPECT_EQ(scan_bytes(chunk(0) + chunk(1) + chunk(2)), 1) << "the first step examined one frame";
    EXPECT_EQ(spectrum.current_number, -1);
    EXPECT_EQ(present_chunks(), std::vector<int>{0});
    EXPECT_EQ(screen_row(24).substr(17, 46), "Stop changing packets to spectrum? (y/n) --> y");
}

}  // namespace
