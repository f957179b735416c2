// sxtool merge: several receptions of one spectrum (two passes, two stations) into one
// spectrum file. The presence map is the union; a chunk held by several files comes from
// the first of them (or the last, by option), and a chunk whose samples differ between
// files is reported. Memory holds the merge and one input at a time, however many files
// are named. The result is written whole or not at all (sx_output.h); without --force an
// existing file is never replaced.
#include <cstdio>
#include <cstring>

#include "format/spectrum_figures.h"
#include "sx_commands.h"
#include "sx_file.h"
#include "sx_output.h"

namespace {

struct MergeOptions {
    bool force = false;        // replace an existing output file
    bool prefer_last = false;  // a chunk held by several files comes from the last
    std::string out;           // the output file
    std::vector<std::string> inputs;  // the files to merge, in order
};

int merge_options(const SxRequest& request, MergeOptions& options)
{
    options.force = request.force;
    options.prefer_last = request.prefer_last;
    if (request.files.size() < 2) {
        fprintf(stderr, "sxtool merge: give the output file and at least one spectrum file\n");
        return sx_usage;
    }
    options.out = request.files[0];
    options.inputs.assign(request.files.begin() + 1, request.files.end());
    return sx_ok;
}

// Every input read and checked, in order, and its range compared with the first one's;
// nothing is kept but the index of the header's source: the first file with header text
// (byte 0 not the 01h fill), else the first file. sx_ok, or the status of the first
// failure with its message said.
int check_inputs(const std::vector<std::string>& inputs, size_t& header_source)
{
    SxFile first, file;
    header_source = 0;
    bool header_found = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string error;
        SxFile& read = i == 0 ? first : file;
        if (sx_read_file(inputs[i], read, error) != sx_ok) {
            fprintf(stderr, "sxtool: %s\n", error.c_str());
            return sx_bad_input;
        }
        if (read.first_block != first.first_block || read.end_block != first.end_block) {
            fprintf(stderr, "sxtool merge: %s has blocks %u-%u but %s has blocks %u-%u\n", read.path.c_str(),
                    read.first_block, read.end_block, first.path.c_str(), first.first_block, first.end_block);
            return sx_ranges_differ;
        }
        if (!header_found && read.header[0] != header_fill) {
            header_source = i;
            header_found = true;
        }
    }
    return sx_ok;
}

// Folds the inputs into `merged`, one file in memory at a time, in the order of
// preference: a chunk comes from the first file met that holds it, and a later holder
// whose samples differ is reported. The inputs are read again, so a file changed since
// the check is refused as any other.
int merge_inputs(const MergeOptions& options, size_t header_source, SxFile& merged)
{
    const std::vector<std::string>& inputs = options.inputs;
    std::vector<size_t> kept_from;  // per slot: index of the input whose copy is kept + 1; 0 none
    for (size_t n = 0; n < inputs.size(); ++n) {
        size_t i = options.prefer_last ? inputs.size() - 1 - n : n;
        SxFile file;
        std::string error;
        if (sx_read_file(inputs[i], file, error) != sx_ok) {
            fprintf(stderr, "sxtool: %s\n", error.c_str());
            return sx_bad_input;
        }
        if (n == 0) {
            merged = file;
            merged.map.assign(merged.map.size(), 0);
            merged.samples.assign(merged.samples.size(), 0);
            kept_from.assign(sx_slot_count(merged), 0);
        } else if (file.first_block != merged.first_block || file.end_block != merged.end_block) {
            fprintf(stderr, "sxtool merge: %s has changed: now blocks %u-%u\n", file.path.c_str(), file.first_block,
                    file.end_block);
            return sx_ranges_differ;
        }
        if (i == header_source) memcpy(merged.header, file.header, sizeof merged.header);
        for (uint32_t slot = 0; slot < kept_from.size(); ++slot) {
            if (!sx_chunk_present(file, slot)) continue;
            const uint8_t* copy = file.samples.data() + slot * spectrum_chunk_bytes;
            uint8_t* kept = merged.samples.data() + slot * spectrum_chunk_bytes;
            if (kept_from[slot] == 0) {
                kept_from[slot] = i + 1;
                sx_set_chunk(merged, slot);
                memcpy(kept, copy, spectrum_chunk_bytes);
            } else if (memcmp(kept, copy, spectrum_chunk_bytes) != 0) {
                const char* keeper = inputs[kept_from[slot] - 1].c_str();
                fprintf(stderr, "sxtool merge: chunk %u (channels %u-%u) differs between %s and %s; kept %s\n", slot,
                        slot * spectrum_chunk_bytes, (slot + 1) * spectrum_chunk_bytes - 1, keeper, file.path.c_str(), keeper);
            }
        }
    }
    merged.path = "";
    SpectrumFigures figures;
    // Without a present chunk orbiplot leaves bytes 249 to 255 as they stood; so do we.
    if (compute_spectrum_figures(merged.map.data(), merged.samples.data(), merged.block_count, &figures))
        write_header_statistics(merged.header, figures.average_x100, figures.stddev_x100, figures.complete_x100);
    return sx_ok;
}

}  // namespace

int sx_merge_files(const std::vector<std::string>& inputs, SxFile& merged)
{
    MergeOptions options;
    options.inputs = inputs;
    size_t header_source = 0;
    int status = check_inputs(inputs, header_source);
    return status != sx_ok ? status : merge_inputs(options, header_source, merged);
}

int sx_merge_command(const SxRequest& request)
{
    MergeOptions options;
    int status = merge_options(request, options);
    if (status != sx_ok) return status;
    size_t header_source = 0;
    if ((status = check_inputs(options.inputs, header_source)) != sx_ok) return status;
    // Said before any work, for a clear message; the writing checks again.
    if ((status = sx_check_output(options.out, options.force)) != sx_ok) return status;
    SxFile merged;
    if ((status = merge_inputs(options, header_source, merged)) != sx_ok) return status;
    return sx_write_output(options.out, sx_file_image(merged), options.force);
}
