// The run: the program name, the settings, the sample store reserved once for the whole
// run, the two DOS event handlers, then one cycle per capture file (open, display, reset,
// working path, axis, status line, scan, save or notice, close), then the closing banner.
#include "run/run_driver.h"

#include <cstring>
#include <string>

#include "capture/capture_scanner.h"
#include "capture/side_files.h"
#include "common/lost_results.h"
#include "common/settings.h"
#include "common/working_path.h"
#include "console/dos_events.h"
#include "console/keyboard_prompts.h"
#include "display/axis_plot.h"
#include "display/display_select.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "host/host.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"
#include "pc/video/hercules_card.h"
#include "pc/video/video.h"
#include "results/spectrum_file.h"
#include "results/statistics.h"
#include "spectrum/frame_handler.h"
#include "spectrum/spectrum_record.h"

namespace {

// The scanner hands spectrometer frames to the frame handler and camera frames to their
// picture side files (the result is not looked at), and a stop answered yes drops the
// current spectrum.
void connect_scanner()
{
    scan_sink.spect_frame = handle_spect_frame;
    scan_sink.photo_frame = [](const FrameView& frame, int number) { append_side_file(frame, number, ".qx%x"); };
    scan_sink.stopped = [] { spectrum.current_number = -1; };
}

}  // namespace

uint16_t largest_free_block()
{
    uint16_t segment_or_largest = 0;
    if (dos_allocate(0xFFFF, &segment_or_largest)) {
        // Only an emulated machine has all 65535 paragraphs free; give them back.
        dos_release(segment_or_largest);
        return 0xFFFF;
    }
    return segment_or_largest;
}

void reserve_sample_store()
{
    spectrum.store_paragraphs = uint16_t(largest_free_block() - 2);
    uint16_t segment = 0;
    if (!dos_allocate(spectrum.store_paragraphs, &segment)) {
        spectrum.store_paragraphs = 0;
        restore_text_display();
        dos_stdout_text("TOO LITTLE FREE MEMORY!\n");
        dos_terminate(8);
    }
    spectrum.store_address = FarPtr{segment, 0};
    spectrum.sample_store = far_to_host(spectrum.store_address);
    fill_store(spectrum.store_address, 0, int32_t(spectrum.store_paragraphs) * 16);
    // What is written into the store before the first capture's reset is not known to
    // come from frames: that reset clears all of it.
    spectrum.written_from = 0;
    spectrum.written_to = uint32_t(spectrum.store_paragraphs) * 16;
}

void process_capture_file(const char* name)
{
    // A name that would not fit with an extension is never cut: it is not opened at all.
    int handle = strlen(name) + 4 + 1 <= working_path_size ? dos_open_read(name) : -1;
    if (handle < 0) {
        dos_printf("could not open file %s", name);
        return;
    }
    select_display();
    reset_spectrum();
    set_working_path(name);
    draw_axis();
    set_cursor(24, 0);
    print_text("processing SPECT packets from ");
    print_text(name);
    long count = scan_capture(handle);
    // A read that failed, or whose error was ignored, lost bytes of the capture: what it
    // gave is still assembled and saved, and the loss is told.
    if (int reason = dos_read_error(handle)) note_lost_result(LostHow::read, name, reason);
    if (count != 0 && spectrum.current_number != -1) {
        set_extension(".sx%x", spectrum.current_number);
        save_spectrum();
    }
    if (count == 0 && settings.batch_level == 0) {
        set_cursor(24, 0);
        print_text("no SPECT packets found in file ");
        print_text(name);
        drain_keys();
        set_cursor(23, 30);
        print_text("press a key");
        set_cursor(23, 42);
        wait_for_plain_key();
    }
    host_file_cycle_done(name);
    dos_close(handle);
    spectrum.current_number = -1;
    if (settings.adapter_selector == 1) hercules_text_on();
}

int run(int argc, const char* const* argv)
{
    std::string name = program_name(argc > 0 ? argv[0] : "");
    if (argc <= 1) {
        print_usage(name);
        return 1;
    }
    read_environment();
    int next = 1;
    while (next < argc && (argv[next][0] == '/' || argv[next][0] == '-')) {
        parse_option(argv[next], next == argc - 1);
        ++next;
    }
    if (next >= argc) {
        print_usage(name);
        hint_switch_path(argv[argc - 1]);
        return 1;
    }
    connect_scanner();
    reserve_sample_store();
    dos_set_break_vector(break_handler);
    dos_set_critical_error_vector(critical_error_handler);
    spectrum.current_number = -1;
    for (; next < argc; ++next) process_capture_file(argv[next]);
    dos_release(spectrum.store_address.segment);
    spectrum.sample_store = nullptr;
    if (settings.adapter_selector == 1 && hercules_active) hercules_text_on();
    else restore_text_display();
    print_banner(name);
    return lost_result_count() ? lost_result_status : 0;
}

void reset_program_state()
{
    reset_settings();
    reset_spectrum_record();
    reset_working_path();
    reset_lost_results();
    reset_side_files();
    reset_display_geometry();
    reset_text_cursor();
    reset_hercules();
    reset_statistics();
    reset_dos_process();
    reset_dos_memory();
    reset_dos_files();
    reset_dos_critical();
    reset_keyboard();
    reset_video();
    reset_hercules_card();
    connect_scanner();
}
