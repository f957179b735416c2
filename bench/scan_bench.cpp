// Micro-benchmark of the capture scan over a file held in the page cache, for profiling
// (perf record ./scan_bench ...). The capture is the file ORBIPLOT_BENCH_CAPTURE names, or
// a small one synthesized here; each iteration is one file cycle's scan as a batch run does
// it, on the text screen (Scan/text) and on the emulated VGA with the plot (Scan/vga);
// plot_chunks times the drawing of one chunk alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/capture_scanner.h"
#include "capture_synth.h"
#include "common/settings.h"
#include "display/axis_plot.h"
#include "display/display_select.h"
#include "pc/dos/dos_files.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"
#include "spectrum/spectrum_record.h"

namespace {

std::string capture_path()
{
    if (const char* given = getenv("ORBIPLOT_BENCH_CAPTURE")) return given;
    static std::string made;
    if (made.empty()) {
        made = "/tmp/orbiplot-scan-bench-" + std::to_string(getpid()) + ".raw";
        SynthPlan plan;
        plan.first_block = 0;
        plan.end_block = 2;
        plan.photo_frames = 4;
        plan.foreign_frames = 4;
        plan.target_bytes = 16 << 20;
        std::ofstream(made, std::ios::binary) << synth_capture(plan);
    }
    return made;
}

void scan_once(benchmark::State& state, int16_t selector)
{
    const std::string path = capture_path();
    reset_machine();
    reset_program_state();
    std::string sink;
    dos_capture_stdout(&sink);
    settings.batch_level = 1;
    settings.adapter_selector = selector;
    reserve_sample_store();
    int handle = dos_open_read(path.c_str());
    if (handle < 0) {
        state.SkipWithError("cannot open the capture");
        return;
    }
    struct stat st;
    long file_bytes = stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
    for (auto _ : state) {
        select_display();
        reset_spectrum();
        spectrum.current_number = -1;
        long count = scan_capture(handle);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_bytes);
    dos_close(handle);
}

// One chunk's plot on the emulated VGA, chunk after chunk of the plotted part of the axis
// with the synthesizer's samples: the drawing alone, without the scan around it.
void plot_chunks(benchmark::State& state)
{
    reset_machine();
    reset_program_state();
    settings.adapter_selector = 7;
    select_display();
    constexpr int chunks = 40;
    static uint8_t samples[chunks][synth_chunk_samples];
    for (int c = 0; c < chunks; ++c)
        for (int k = 0; k < synth_chunk_samples; ++k) samples[c][k] = synth_sample(0, c * synth_chunk_samples + k);
    int c = 0;
    for (auto _ : state) {
        plot_chunk(samples[c], uint16_t(c * synth_chunk_samples));
        c = c + 1 == chunks ? 0 : c + 1;
    }
    benchmark::DoNotOptimize(video_finished_pixels().data());
}

void polyline_only(benchmark::State& state)
{
    reset_machine();
    reset_program_state();
    settings.adapter_selector = 7;
    select_display();
    constexpr int chunks = 39;
    static int16_t xs[chunks][128], ys[chunks][128];
    for (int c = 0; c < chunks; ++c)
        for (int k = 0; k < 128; ++k) {
            xs[c][k] = int16_t(640 * (c * 128 + k) / 5000);
            int a = 511 - (synth_sample(0, c * 128 + k) + synth_sample(0, c * 128 + k + 1));
            ys[c][k] = int16_t(441 - 220 * a / 256);
        }
    int c = 0;
    for (auto _ : state) {
        polyline(xs[c], ys[c], 127);
        c = c + 1 == chunks ? 0 : c + 1;
    }
    benchmark::DoNotOptimize(video_finished_pixels().data());
}

}  // namespace

BENCHMARK(polyline_only);
BENCHMARK(plot_chunks);
BENCHMARK_CAPTURE(scan_once, text, int16_t(2))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_once, vga, int16_t(7))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
