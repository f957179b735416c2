// sxtool info and sxtool csv: what a spectrum file holds, as text. The exact figures are
// recomputed from the samples with orbiplot's integer algorithm and printed in the form of
// its status line, so the two can be compared character for character.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format/calibration.h"
#include "format/spectrum_figures.h"
#include "sx_commands.h"
#include "archive/sx_csv.h"
#include "archive/sx_file.h"

namespace {

// vsnprintf cuts the result at 511 characters, so text of unbounded length, such as the path and
// the header text, is joined with std::string instead of passing through here. The attribute lets
// the compiler check the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char text[512];
    va_list list;
    va_start(list, pattern);
    vsnprintf(text, sizeof text, pattern, list);
    va_end(list);
    return text;
}

// The figures are integers in hundredths, so / and % split them with no floating-point rounding:
// 1234 prints as 12.34, and 1205 as 12.05 thanks to the zero-padded %02d.
std::string figures_line(const SpectrumFigures& f)
{
    return format("average %3d.%02d  stddev = %2d.%02d  percent complete = %3d.%02d", f.average_x100 / 100,
                  f.average_x100 % 100, f.stddev_x100 / 100, f.stddev_x100 % 100, f.complete_x100 / 100,
                  f.complete_x100 % 100);
}

// Both ends are inclusive, so callers pass the last channel itself, not the one after it.
std::string channel_range(uint32_t first_channel, uint32_t last_channel)
{
    return format("channels %u-%u (%.3f-%.3f angstroms)", first_channel, last_channel,
                  channel_angstroms(first_channel), channel_angstroms(last_channel));
}

std::string describe(const SxFile& file)
{
    std::string out = file.path + "\n";
    out += "  header text:      " + sx_printable_header(file) + "\n";
    uint32_t channels = uint32_t(file.block_count) * spectrum_block_bytes;
    out += format("  block range:      %u-%u (%u blocks, %u chunk slots", file.first_block, file.end_block,
                  file.block_count, sx_slot_count(file));
    // With no blocks there is no last channel: channels - 1 would wrap to 4294967295, so the range
    // is left out.
    out += channels ? ", " + channel_range(0, channels - 1) + ")\n" : ")\n";
    if (header_statistics_written(file.header))
        out += format("  stored figures:   average %u  stddev %u  percent complete %u\n",
                      file.header[header_average_at], file.header[header_stddev_at], file.header[header_complete_at]);
    else
        out += "  stored figures:   none (the statistics were never computed)\n";
    // The chunk counts further down are printed whichever way this call returns, so the struct
    // must hold usable counts even when no chunk is present.
    SpectrumFigures figures;
    if (compute_spectrum_figures(file.map.data(), file.samples.data(), file.block_count, &figures))
        out += "  exact figures:    " + figures_line(figures) + "\n";
    else
        out += "  exact figures:    none (no chunk present)\n";
    out += format("  present chunks:   %u of %u (%u.%02u percent complete)\n", figures.present_chunks,
                  figures.slot_count, figures.complete_x100 / 100, figures.complete_x100 % 100);
    std::vector<SxGap> gaps = sx_missing_gaps(file);
    if (gaps.empty()) out += "  missing chunks:   none\n";
    for (const SxGap& gap : gaps) {
        std::string chunks = gap.first_slot == gap.last_slot ? format("%u", gap.first_slot)
                                                             : format("%u-%u", gap.first_slot, gap.last_slot);
        // last_slot is inclusive, hence the + 1 before scaling and the - 1 after it. With 128
        // bytes to a chunk, slots 2-3 become channels 256-511.
        out += "  missing chunks:   " + chunks + ": " +
               channel_range(gap.first_slot * spectrum_chunk_bytes, (gap.last_slot + 1) * spectrum_chunk_bytes - 1) + "\n";
    }
    return out;
}

// Standard output, checked: a full disk or a closed pipe is a failed command.
int emit(const std::string& text)
{
    size_t written = fwrite(text.data(), 1, text.size(), stdout);
    // fwrite may only fill the stdio buffer; the flush forces the bytes out, so a write error
    // shows up here and not after the status has been decided.
    if (written != text.size() || fflush(stdout) != 0) {
        fprintf(stderr, "sxtool: cannot write standard output: %s\n", strerror(errno));
        return sx_cannot_write;
    }
    return sx_ok;
}

}  // namespace

// A file that cannot be read does not stop the others: its reason is printed, the status becomes
// sx_bad_input and stays so even if later files succeed.
int sx_info_command(const SxRequest& request)
{
    const std::vector<std::string>& args = request.files;
    if (args.empty()) {
        fprintf(stderr, "sxtool info: no file named\n");
        return sx_usage;
    }
    int status = sx_ok;
    bool described = false;
    // Each description goes out as soon as it is made, so memory holds one file at a time.
    for (const std::string& path : args) {
        SxFile file;
        std::string error;
        if (sx_read_file(path, file, error) != sx_ok) {
            fprintf(stderr, "sxtool: %s\n", error.c_str());
            status = sx_bad_input;
            continue;
        }
        // The blank line separates descriptions, so it depends on one having been printed, not on
        // the position in the list: a bad first file leaves no empty line at the top.
        std::string text = described ? "\n" : "";
        text += describe(file);
        // Once output fails there is no point in reading further files. An earlier sx_bad_input
        // takes precedence over the write failure.
        if (emit(text) != sx_ok) return status != sx_ok ? status : sx_cannot_write;
        described = true;
    }
    return status;
}

// Takes exactly one file. The whole CSV text is built in memory before any of it is written, so a
// file that fails to read leaves standard output empty.
int sx_csv_command(const SxRequest& request)
{
    bool mark = request.mark_missing;
    if (request.files.size() != 1) {
        fprintf(stderr, "sxtool csv: %s\n", request.files.empty() ? "no file named" : "one file at a time");
        return sx_usage;
    }
    const std::string& path = request.files[0];
    SxFile file;
    std::string error;
    if (sx_read_file(path, file, error) != sx_ok) {
        fprintf(stderr, "sxtool: %s\n", error.c_str());
        return sx_bad_input;
    }
    const std::string out = sx_csv_text(file, mark);
    return emit(out);
}
