// A fixture for the capture and frame tests: the sample store reserved as the run driver
// reserves it, plot calls recorded instead of drawn, and in-process scans of files set up
// as the run driver sets them up. Captures are built with the synthesizer's library.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_scanner.h"
#include "capture_synth.h"
#include "common/working_path.h"
#include "display/axis_plot.h"
#include "pc/dos/dos_files.h"
#include "run/run_driver.h"
#include "spectrum/frame_handler.h"
#include "spectrum/spectrum_record.h"
#include "test_support.h"

struct PlotCall {
    uint16_t first_channel;
    uint8_t first_sample;
};

inline std::vector<PlotCall> plot_calls;

inline void record_plot(const uint8_t* samples, uint16_t first_channel)
{
    plot_calls.push_back({first_channel, samples[0]});
}

// Samples without C0h or DBh, so a frame's length does not depend on escapes.
inline std::string plain_samples(int chunk)
{
    std::string s(128, '\0');
    for (int k = 0; k < 128; ++k) s[size_t(k)] = char(1 + (chunk * 5 + k) % 100);
    return s;
}

// A data frame FEND to FEND of `plain_samples`: 151 bytes.
inline std::string plain_chunk_frame(int number, int first_block, int end_block, int chunk,
                                     const std::string& extra = "")
{
    SynthFrame f;
    f.destination_ssid = number;
    std::string samples = plain_samples(chunk);
    f.information = synth_data_information(synth_chunk_address(first_block, chunk), first_block, end_block,
                                           reinterpret_cast<const uint8_t*>(samples.data())) +
                    extra;
    return synth_kiss_frame(f);
}

inline constexpr size_t plain_frame_bytes = 151;

// Bytes without FEND that match no destination.
inline std::string filler(size_t count)
{
    return std::string(count, '\x55');
}

// A frame body in a window-like view: opening FEND, the body, then FENDs up to 1026
// bytes, as the scanner hands a frame that starts at offset 0 of its window.
struct Window {
    uint8_t bytes[scan_window_bytes];
    FrameView view;
    explicit Window(const std::string& body)
    {
        memset(bytes, 0xC0, sizeof bytes);
        memcpy(bytes + 1, body.data(), std::min(body.size(), sizeof bytes - 2));
        view = FrameView{bytes, sizeof bytes};
    }
};

class CaptureTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        plot_calls.clear();
        chunk_plotter = record_plot;
    }
    void TearDown() override
    {
        chunk_plotter = plot_chunk;
        ProgramTest::TearDown();
    }

    // As the run driver does it per capture file; the store is reserved on first use. The
    // side files are named after `working_name` (the capture's own name by default).
    long scan_file(const std::string& path, const std::string& working_name = "")
    {
        if (spectrum.store_paragraphs == 0) reserve_sample_store();
        spectrum.current_number = -1;
        reset_spectrum();
        set_working_path((working_name.empty() ? path : working_name).c_str());
        int handle = dos_open_read(path.c_str());
        EXPECT_GE(handle, 0) << path;
        long count = scan_capture(handle);
        dos_close(handle);
        return count;
    }
    long scan_bytes(const std::string& bytes, const std::string& name = "cap.raw")
    {
        write_file(scratch_file(name), bytes);
        return scan_file(scratch_file(name));
    }

    static bool present(int chunk) { return spectrum.presence_map[chunk / 8] >> (chunk % 8) & 1; }
    static std::vector<int> present_chunks()
    {
        std::vector<int> chunks;
        for (int i = 0; i < 4096; ++i)
            if (present(i)) chunks.push_back(i);
        return chunks;
    }
    static std::string stored_chunk(int chunk)
    {
        return std::string(reinterpret_cast<const char*>(spectrum.sample_store) + 128 * chunk, 128);
    }
    static std::vector<uint16_t> plotted_channels()
    {
        std::vector<uint16_t> channels;
        for (const PlotCall& c : plot_calls) channels.push_back(c.first_channel);
        return channels;
    }
};
