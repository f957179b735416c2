// The run: the program name, the settings, the sample store reserved once for the whole
// run, the two DOS event handlers, then one cycle per capture file (open, display, reset,
// working path, axis, status line, scan, save or notice, close), then the closing banner.
#include "run/run_driver.h"

#include <cstring>
#include <string>

#include "capture/capture_scanner.h"
#include "capture/side_files.h"
#include "console/dos_events.h"
#include "console/keyboard_prompts.h"
#include "display/axis_plot.h"
#include "display/display_select.h"
#include "display/hercules.h"
#include "display/text_output.h"
#include "platform/dos_critical.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "platform/hercules_card.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "results/spectrum_file.h"
#include "results/statistics.h"
#include "run/settings.h"
#include "run/working_path.h"
#include "spectrum/spectrum_record.h"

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

void fill_store(FarPtr address, uint8_t fill, int32_t count)
{
    if (count <= 0) return;
    address.segment = uint16_t(address.segment + address.offset / 16);
    address.offset = uint16_t(address.offset % 16);
    // A piece that would run past the end of the allocated area is not written at all.
    while (count > 32768) {
        if (uint8_t* at = far_to_host_range(address, 32768)) memset(at, fill, 32768);
        address.segment = uint16_t(address.segment + 2048);
        count -= 32768;
    }
    if (uint8_t* at = far_to_host_range(address, uint32_t(count))) memset(at, fill, size_t(count));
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
    while (next < argc && (argv[next][0] == '/' || argv[next][0] == '-')) parse_option(argv[next++]);
    if (next >= argc) {
        print_usage(name);
        return 1;
    }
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
    return 0;
}

void reset_program_state()
{
    reset_settings();
    reset_spectrum_record();
    reset_working_path();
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
}
