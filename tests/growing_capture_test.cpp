// A capture read while a recorder still writes it: the file services' reads at its end
// (they wait for the recorder's pipe, hand out what came, end with the pipe; a key or a
// break during the wait), the recording variable, and the scanner over a growing capture,
// which must give exactly what the finished file gives, frame by frame as they arrive.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "capture_fixture.h"
#include "common/settings.h"
#include "display/text_output.h"
#include "host/recording.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"

namespace {

// The test as the recorder, in its own thread of control: the host's wait on the pipe,
// which the file services enter only when a read waits at the end of the file, appends
// the next piece of the capture and writes a wake-up, and closes the pipe after the last
// piece. Where the pieces are cut is the test's choice, and each wait meets one append.
struct Recorder {
    std::string data;               // the whole capture
    std::vector<size_t> pieces;     // sizes of the appends, repeated; empty: one piece of all
    size_t at = 0;                  // bytes appended so far
    int file_fd = -1;               // the pass file, open for appending
    int pipe_write = -1;            // the pipe's write end; -1 once closed
    int waits = 0;                  // waits entered
    int key_at_wait = 0;            // this wait types a key instead of appending (0: none)
    const char* answer = "";        // typed when the stop question waits for its answer
    std::vector<long> plots_at_wait;  // plot calls made before each wait
    RecorderWait wait = nullptr;    // the wait the recording was attached with calls this one
};

Recorder recorder;

int recorder_keys(bool wait)
{
    if (!wait) return 1;
    if (!*recorder.answer) return 0;  // nothing more to type: the end of input
    keyboard_push_text(recorder.answer);
    recorder.answer = "";
    return 1;
}

void recorder_wait(int fd)
{
    ++recorder.waits;
    recorder.plots_at_wait.push_back(long(plot_calls.size()));
    if (recorder.waits == recorder.key_at_wait) {
        keyboard_push_text("x");
        return;
    }
    if (recorder.at < recorder.data.size()) {
        size_t n = recorder.data.size() - recorder.at;
        if (!recorder.pieces.empty()) {
            size_t piece = recorder.pieces[size_t(recorder.waits - 1) % recorder.pieces.size()];
            if (piece < n) n = piece;
        }
        EXPECT_EQ(write(recorder.file_fd, recorder.data.data() + recorder.at, n), ssize_t(n));
        recorder.at += n;
        EXPECT_EQ(write(recorder.pipe_write, "x", 1), 1);
    } else if (recorder.pipe_write >= 0) {
        close(recorder.pipe_write);
        recorder.pipe_write = -1;
    }
    // As the host's wait does: it returns once the pipe is ready.
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 1000), 1) << "a wait that would sleep for ever";
}

// The wait a recording is attached with: the test's choice of the moment.
void chosen_wait(int fd)
{
    (recorder.wait ? recorder.wait : recorder_wait)(fd);
}

class GrowingCapture : public CaptureTest {
protected:
    void TearDown() override
    {
        if (recorder.file_fd >= 0) close(recorder.file_fd);
        if (recorder.pipe_write >= 0) close(recorder.pipe_write);
        recorder = Recorder{};
        CaptureTest::TearDown();
    }

    // An empty pass file `name` and a pipe, handed over as the recorder hands them over.
    // The read end belongs to the file services from then on.
    std::string start_recording(const std::string& name = "pass.raw")
    {
        std::string path = scratch_file(name);
        recorder.file_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        recorder.pipe_write = ends[1];
        std::string variable = std::to_string(ends[0]) + ":" + path;
        EXPECT_EQ(host_attach_recording(variable.c_str(), chosen_wait), 1) << variable;
        return path;
    }

    // The recorder of this file drives the waits.
    std::string record(const std::string& data, std::vector<size_t> pieces, const std::string& name = "pass.raw")
    {
        std::string path = start_recording(name);
        recorder.data = data;
        recorder.pieces = std::move(pieces);
        keyboard_attach_source(recorder_keys);
        return path;
    }
};

// What a scan leaves: its count, the spectrum record, every plot call, the side files.
struct ScanOutcome {
    long count;
    int current_number;
    std::vector<uint16_t> plotted;
    std::vector<uint8_t> first_samples;
    std::string store;
    std::string presence;
    std::string sides;
    bool operator==(const ScanOutcome&) const = default;
};

void clear_store()
{
    if (spectrum.sample_store) memset(spectrum.sample_store, 0, size_t(spectrum.store_paragraphs) * 16);
}

ScanOutcome outcome(long count, const std::string& side_prefix)
{
    ScanOutcome o{count, spectrum.current_number, {}, {}, {}, {}, {}};
    for (const PlotCall& c : plot_calls) {
        o.plotted.push_back(c.first_channel);
        o.first_samples.push_back(c.first_sample);
    }
    o.store.assign(reinterpret_cast<const char*>(spectrum.sample_store), size_t(spectrum.store_paragraphs) * 16);
    o.presence.assign(reinterpret_cast<const char*>(spectrum.presence_map), sizeof spectrum.presence_map);
    for (const char* ext : {".sp0", ".sp1", ".sp5", ".sp7", ".qx1", ".qx3"})
        if (file_exists(side_prefix + ext)) o.sides += std::string(ext) + ":" + read_file(side_prefix + ext);
    return o;
}

// --- The file services ---

TEST_F(GrowingCapture, ReadsGiveWhatCameAndEndWithThePipe)
{
    std::string path = start_recording();
    int handle = dos_open_read(path.c_str());
    ASSERT_GE(handle, 5);
    EXPECT_EQ(dos_file_growing(handle), 1);

    // A writer of its own appends in steps, with pauses the reader sleeps through.
    const std::vector<std::string> steps = {"first ", std::string(3000, 'b'), "third"};
    recorder.wait = [](int fd) {
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, -1);
    };
    std::thread writer([&] {
        for (const std::string& s : steps) {
            usleep(20000);
            EXPECT_EQ(write(recorder.file_fd, s.data(), s.size()), ssize_t(s.size()));
            EXPECT_EQ(write(recorder.pipe_write, "x", 1), 1);
        }
        usleep(20000);
        close(recorder.pipe_write);
        recorder.pipe_write = -1;
    });
    std::string all;
    char buffer[10000];
    long n;
    while ((n = dos_read(handle, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    writer.join();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(all, steps[0] + steps[1] + steps[2]);
    EXPECT_EQ(dos_file_growing(handle), 0) << "the pipe has ended";
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0) << "the true end reads as any file's end";
    EXPECT_EQ(dos_close(handle), 1);
}

TEST_F(GrowingCapture, AReadHandsOutWhatCameAndWakesOnlyForAnAppendOrTheEnd)
{
    std::string data;
    for (int i = 0; i < 5000; ++i) data += char('a' + i % 26);
    std::string path = record(data, {700});
    int handle = dos_open_read(path.c_str());
    std::string all;
    char buffer[1024];
    long n;
    while ((n = dos_read(handle, buffer, sizeof buffer)) > 0) {
        EXPECT_LE(n, 700) << "what one append brought, not the count asked for";
        all.append(buffer, size_t(n));
    }
    EXPECT_EQ(all, data);
    // Eight appends of up to 700 bytes and the close; a wake-up read before its bytes were
    // asked for may cost one wait more each, never a loop.
    EXPECT_GE(recorder.waits, 9);
    EXPECT_LE(recorder.waits, 18);
    dos_close(handle);
}

TEST_F(GrowingCapture, AKeyEndsTheWaitWithNothingRead)
{
    std::string path = record("abc", {});
    recorder.key_at_wait = 1;
    int handle = dos_open_read(path.c_str());
    char buffer[16];
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos_file_growing(handle), 1) << "a key, not the end";
    EXPECT_EQ(keyboard_queued(), 1u);
    // A key still waiting ends the next wait at once, before the recorder is heard.
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(recorder.waits, 1);
    while (dos_key_waiting()) dos_read_key();
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos_file_growing(handle), 0);
    dos_close(handle);
}

int breaks = 0;

TEST_F(GrowingCapture, ABreakDuringTheWaitGoesToItsHandlerAndTheReadGoesOn)
{
    std::string path = record("abc", {});
    breaks = 0;
    dos_set_break_vector([] { ++breaks; });
    recorder.wait = [](int fd) {
        if (recorder.waits == 0) {
            ++recorder.waits;
            dos_raise_break();  // Ctrl-C, as the terminal source reports it
            return;
        }
        recorder_wait(fd);
    };
    int handle = dos_open_read(path.c_str());
    char buffer[16];
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 3);
    EXPECT_EQ(breaks, 1);
    dos_close(handle);
}

TEST_F(GrowingCapture, OnlyTheRecordedFileThroughAnOpenPipeGrows)
{
    std::string path = scratch_file("pass.raw");
    write_file(path, "done");
    write_file(scratch_file("other.raw"), "other");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    int regular = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string r = std::to_string(ends[0]), w = std::to_string(ends[1]);
    struct Case {
        std::string variable;
        int attached;
    } cases[] = {
        {"", 0},                          {"x" + r + ":" + path, 0},   {r, 0},
        {r + ":", 0},                     {":" + path, 0},              {"-" + r + ":" + path, 0},
        {"99:" + path, 0},                {w + ":" + path, 0},          {std::to_string(regular) + ":" + path, 0},
        {"0:" + path, 0},                 {"99999999999:" + path, 0},
        {r + ":" + scratch_file("other.raw"), 1},  // last: the services keep this descriptor
    };
    for (const Case& c : cases) {
        // The services own an attached descriptor: each case gets a pipe of its own.
        int fresh[2];
        ASSERT_EQ(pipe2(fresh, O_CLOEXEC), 0);
        ASSERT_EQ(dup2(fresh[0], ends[0]), ends[0]);
        close(fresh[0]);
        EXPECT_EQ(host_attach_recording(c.variable.c_str(), chosen_wait), c.attached) << c.variable;
        int handle = dos_open_read(path.c_str());
        EXPECT_EQ(dos_file_growing(handle), 0) << c.variable;
        char buffer[16];
        EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 4) << c.variable;
        EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0) << "no wait at the end: " << c.variable;
        dos_close(handle);
        close(fresh[1]);
    }
    close(regular);
    close(ends[1]);
    EXPECT_GE(fcntl(ends[0], F_GETFD), 0);
    reset_dos_files();
    EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "the attached descriptor is closed at reset";
    EXPECT_EQ(host_attach_recording(nullptr, chosen_wait), 0);
}

TEST_F(GrowingCapture, TheRecordedFileIsFoundByIdentityNotByName)
{
    std::string path = start_recording();
    ASSERT_EQ(symlink(path.c_str(), scratch_file("link.raw").c_str()), 0);
    int handle = dos_open_read(scratch_file("link.raw").c_str());
    EXPECT_EQ(dos_file_growing(handle), 1);
    dos_close(handle);
    close(recorder.pipe_write);
    recorder.pipe_write = -1;
    handle = dos_open_read(path.c_str());
    char buffer[4];
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0) << "the pipe ended: the end of the file";
    EXPECT_EQ(dos_file_growing(handle), 0);
    dos_close(handle);
}

// --- The scanner over a growing capture ---

std::string hostile_capture(uint32_t seed)
{
    SynthPlan plan;
    plan.seed = seed;
    plan.shuffle = true;
    plan.missing_percent = 10;
    plan.repeat_percent = 10;
    plan.other_numbers = {5};
    plan.photo_frames = 3;
    plan.photo_number = 3;
    plan.foreign_frames = 4;
    plan.noise_stretches = 3;
    plan.noise_bytes = seed % 2 ? 1500 : 200;   // noise longer than a window before the first FEND
    plan.fend_runs = seed % 3 == 0;
    plan.shared_fends = seed % 3 == 1;
    plan.random_ports = true;
    plan.repeaters = int(seed % 3);
    plan.bad_frames = 2;
    plan.long_frames = 3;
    plan.long_frame_bytes = seed % 2 ? 700 : 1300;  // frames longer than the window
    plan.cut_last = seed % 2 == 0;
    return synth_capture(plan);
}

// Frames, then a stretch without a FEND made of the spectrometer's destination over and
// over, then frames: a search that lost its place in the stretch would take some byte of
// it for a frame start and find that destination behind it.
std::string destination_stretch_capture()
{
    std::string data;
    for (int c = 0; c < 3; ++c) data += plain_chunk_frame(3, 0, 4, c);
    for (int i = 0; i < 400; ++i) data += "\xA6\xA0\x8A\x86\xA8\x40";
    for (int c = 3; c < 6; ++c) data += plain_chunk_frame(3, 0, 4, c);
    return data;
}

int (*forward_spect)(const FrameView&) = nullptr;

TEST_F(GrowingCapture, ScanOfAGrowingCaptureIsTheScanOfTheFinishedFile)
{
    settings.picture_extract = true;
    // Every frame the scanner hands over starts at a FEND.
    forward_spect = scan_sink.spect_frame;
    scan_sink.spect_frame = [](const FrameView& frame) {
        EXPECT_EQ(frame.bytes[0], FEND);
        return forward_spect(frame);
    };
    const std::vector<std::vector<size_t>> cuttings = {
        {1}, {7}, {150}, {151, 3, 511}, {512}, {513}, {1023, 1}, {1024}, {5000}, {}};
    std::vector<std::string> captures = {destination_stretch_capture()};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) captures.push_back(hostile_capture(seed));
    for (size_t seed = 0; seed < captures.size(); ++seed) {
        const std::string& data = captures[seed];
        write_file(scratch_file("done.raw"), data);
        plot_calls.clear();
        clear_store();
        ScanOutcome finished = outcome(scan_file(scratch_file("done.raw")), scratch_file("done"));
        ASSERT_GT(finished.count, 0);
        int run = 0;
        for (const std::vector<size_t>& pieces : cuttings) {
            std::string name = "pass" + std::to_string(run++);
            record(data, pieces, name + ".raw");
            plot_calls.clear();
            clear_store();
            ScanOutcome growing = outcome(scan_file(scratch_file(name + ".raw")), scratch_file(name));
            EXPECT_TRUE(growing == finished) << "seed " << seed << ", cutting " << run;
            EXPECT_EQ(recorder.at, data.size());
            close(recorder.file_fd);
            recorder = Recorder{};
        }
    }
}

TEST_F(GrowingCapture, EachFrameIsExaminedAsSoonAsItsClosingFendCame)
{
    std::string data;
    for (int c = 0; c < 12; ++c) data += plain_chunk_frame(3, 0, 4, c);
    // Whole frames, and frames cut after their opening FEND and before their closing one.
    for (std::vector<size_t> pieces : {std::vector<size_t>{plain_frame_bytes}, std::vector<size_t>{1, plain_frame_bytes - 2, 1}}) {
        std::string name = "pass" + std::to_string(pieces.size()) + ".raw";
        record(data, pieces, name);
        EXPECT_EQ(scan_file(scratch_file(name)), 12);
        // Before each wait the scanner has plotted every frame whose closing FEND came.
        for (size_t k = 0; k < recorder.plots_at_wait.size(); ++k) {
            size_t appended = 0, whole = 0;
            for (size_t i = 0; i < k; ++i) appended += pieces[i % pieces.size()];
            whole = std::min<size_t>(appended, data.size()) / plain_frame_bytes;
            EXPECT_EQ(recorder.plots_at_wait[k], long(whole)) << "wait " << k << " after " << appended << " bytes";
        }
        close(recorder.file_fd);
        recorder = Recorder{};
        plot_calls.clear();
    }
}

TEST_F(GrowingCapture, AKeyDuringTheWaitRaisesTheStopQuestionAtOnce)
{
    std::string data;
    for (int c = 0; c < 8; ++c) data += plain_chunk_frame(3, 0, 4, c);
    struct Case {
        const char* answer;
        long count;
        int current_number;
    } cases[] = {{"y\r", 3, -1}, {"n\r", 8, 3}, {"", 8, 3}};
    for (const Case& c : cases) {
        set_cursor(24, 0);
        print_text("processing SPECT packets from pass.raw");
        record(data, {plain_frame_bytes});
        recorder.key_at_wait = 4;  // after three frames came
        recorder.answer = c.answer;
        EXPECT_EQ(scan_file(scratch_file("pass.raw")), c.count) << c.answer;
        EXPECT_EQ(spectrum.current_number, c.current_number) << c.answer;
        std::string row = screen_row(24);
        if (c.count == 3) {
            EXPECT_EQ(row.substr(17, 46), "Stop changing packets to spectrum? (y/n) --> y");
            EXPECT_EQ(recorder.waits, 4) << "stopped at the key, the recorder not heard again";
        } else {
            EXPECT_EQ(row.substr(17, 46), std::string(46, ' ')) << "the question is cleared after no";
            EXPECT_EQ(recorder.at, data.size());
        }
        close(recorder.file_fd);
        if (recorder.pipe_write >= 0) close(recorder.pipe_write);
        recorder = Recorder{};
        plot_calls.clear();
        reset_keyboard();
    }
}

TEST_F(GrowingCapture, AKeyBeforeTheFirstFendIsAnsweredToo)
{
    record(filler(300) + plain_chunk_frame(3, 0, 4, 0), {100});
    recorder.key_at_wait = 2;
    recorder.answer = "y\r";
    EXPECT_EQ(scan_file(scratch_file("pass.raw")), 0);
    EXPECT_EQ(spectrum.current_number, -1);
    EXPECT_EQ(recorder.at, 100u);
}

}  // namespace
