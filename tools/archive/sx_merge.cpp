// The merge, in two passes over the inputs: first every file is read and checked against
// the first (block range, observation) keeping nothing, then each is read again and folded
// in, so memory holds the merge and one input at a time. A file changed between the two
// reads is refused as any other.
#include "archive/sx_merge.h"

#include <cstring>

#include "archive/observation.h"

namespace {

// Combines several partial copies of a spectrum into one. sx_merge_files runs sx_merge_check,
// which compares the inputs and picks the one whose header is used, then hands that index to
// sx_merge_fold, which fills each slot from the first input in its reading order that has the
// chunk and works out the statistics anew. Both append to the same notes, which may hold lines
// even after sx_ok, since chunks that differ are noted and don't stop the merge.
std::string blocks_text(const SxFile& file)
{
    return std::to_string(file.first_block) + "-" + std::to_string(file.end_block);
}

}  // namespace

int sx_merge_check(const std::vector<std::string>& inputs, const SxMergeOptions& options, size_t& header_source,
                   SxMergeNotes& notes)
{
    SxFile first, file;
    // Index 0 stands when no input has header text; the merge then keeps the first input's header
    // block.
    header_source = 0;
    bool header_found = false;
    std::string header, header_path, header_shown;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string error;
        // The first input is kept for comparison and the later ones overwrite `file` in turn. In
        // the first round `read` is `first` itself, so the range test passes.
        SxFile& read = i == 0 ? first : file;
        if (sx_read_file_at(options.dir_fd, inputs[i], options.read_flags, inputs[i], read, error) != sx_ok) {
            notes.push_back("sxtool: " + error);
            return sx_bad_input;
        }
        if (read.first_block != first.first_block || read.end_block != first.end_block) {
            notes.push_back("sxtool merge: " + read.path + " has blocks " + blocks_text(read) + " but " + first.path +
                            " has blocks " + blocks_text(first));
            return sx_ranges_differ;
        }
        std::string text = observation_header(read);
        // The first text found becomes the reference, and files without one pass. Texts "", "A",
        // "", "B" give header_source 1 and fail at the fourth, unless any_observation is set; then
        // "A" still supplies the header.
        if (!header_found && !text.empty()) {
            header_source = i;
            header_found = true;
            header = text;
            header_path = read.path;
            header_shown = sx_printable_header(read);
        } else if (!headers_agree(header, text) && !options.any_observation) {
            notes.push_back("sxtool merge: " + header_path + " and " + read.path +
                            " are different observations: header text \"" + header_shown + "\" and \"" +
                            sx_printable_header(read) + "\"; give --any-observation to merge them anyway");
            return sx_observations_differ;
        }
    }
    return sx_ok;
}

int sx_merge_fold(const std::vector<std::string>& inputs, const SxMergeOptions& options, size_t header_source,
                  SxFile& merged, SxMergeNotes& notes)
{
    // Storing the index plus one leaves 0 free to mean that no copy has been kept yet.
    std::vector<size_t> kept_from;  // per slot: index of the input whose copy is kept + 1; 0 none
    for (size_t n = 0; n < inputs.size(); ++n) {
        // The first copy read is the one kept, so preferring the last input only means reading
        // backwards: three inputs are read as 2, 1, 0.
        size_t i = options.prefer_last ? inputs.size() - 1 - n : n;
        SxFile file;
        std::string error;
        if (sx_read_file_at(options.dir_fd, inputs[i], options.read_flags, inputs[i], file, error) != sx_ok) {
            notes.push_back("sxtool: " + error);
            return sx_bad_input;
        }
        if (n == 0) {
            // The file read first gives the block range and sizes, but its map and samples are
            // cleared so that its chunks enter through the slot loop like those of the others,
            // with kept_from filled in.
            merged = file;
            merged.map.assign(merged.map.size(), 0);
            merged.samples.assign(merged.samples.size(), 0);
            // The slot loop uses the same offsets in both files, so the ranges must be equal
            // before it runs.
            kept_from.assign(sx_slot_count(merged), 0);
        } else if (file.first_block != merged.first_block || file.end_block != merged.end_block) {
            notes.push_back("sxtool merge: " + file.path + " has changed: now blocks " + blocks_text(file));
            return sx_ranges_differ;
        }
        // The chosen header may come from any input, whatever the reading order, and replaces the
        // block copied from the file read first.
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
                // The kept copy stays and the difference is only noted. Each later copy is
                // compared with the kept one, so a slot can give several notes; slot 3 is reported
                // as channels 384-511.
                const std::string& keeper = inputs[kept_from[slot] - 1];
                notes.push_back("sxtool merge: chunk " + std::to_string(slot) + " (channels " +
                                std::to_string(slot * spectrum_chunk_bytes) + "-" +
                                std::to_string((slot + 1) * spectrum_chunk_bytes - 1) + ") differs between " + keeper +
                                " and " + file.path + "; kept " + keeper);
            }
        }
    }
    // `merged` took over the path of the file read first, but its content is no longer that
    // file's.
    merged.path = "";
    // Without a present chunk orbiplot leaves bytes 249 to 255 as they stood; so do we.
    merged.has_figures =
        compute_spectrum_figures(merged.map.data(), merged.samples.data(), merged.block_count, &merged.figures) != 0;
    // This must follow the loop, since the header copied there carries the statistics of a single
    // input, not those of the merged samples.
    if (merged.has_figures)
        write_header_statistics(merged.header, merged.figures.average_x100, merged.figures.stddev_x100,
                                merged.figures.complete_x100);
    return sx_ok;
}

int sx_merge_files(const std::vector<std::string>& inputs, const SxMergeOptions& options, SxFile& merged,
                   SxMergeNotes& notes)
{
    size_t header_source = 0;
    int status = sx_merge_check(inputs, options, header_source, notes);
    // The fold runs only after a clean check; otherwise `merged` is left untouched.
    return status != sx_ok ? status : sx_merge_fold(inputs, options, header_source, merged, notes);
}
