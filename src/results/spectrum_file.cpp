// The save dialogue and the spectrum file (.sx<n>). The file is the 258-byte header block,
// the presence map's two bytes per block of the range, then the range's blocks of samples,
// 258 + 2050 x B bytes for B blocks, with nothing around them. An existing file is
// replaced only after a yes, asked in batch mode too, so an unattended run never loses one.
// The file is written without a name (or under a temporary one beside its own) and given
// its name only once it is whole: a save that fails leaves no part of a spectrum under the name, and the
// file it was to replace stays as it was.
#include "results/spectrum_file.h"

#include <cstring>
#include <span>

#include "common/lost_results.h"
#include "common/settings.h"
#include "common/working_path.h"
#include "console/keyboard_prompts.h"
#include "display/text_output.h"
#include "format/spectrum_layout.h"
#include "pc/dos/dos_files.h"
#include "results/statistics.h"
#include "spectrum/spectrum_record.h"

namespace {

constexpr uint32_t block_bytes = spectrum_block_bytes;

// Block k of the store into `copy` (the work buffer, scratch here as for the statistics).
// Where the store ends inside or before the block, the rest stands as zero bytes; nothing
// behind the store is read.
void copy_block(uint32_t block, std::span<uint8_t, block_bytes> copy)
{
    uint32_t store_bytes = store_size_bytes();
    uint32_t offset = block * block_bytes;
    uint32_t available = 0;
    if (offset < store_bytes) available = store_bytes - offset < block_bytes ? store_bytes - offset : block_bytes;
    if (available) memcpy(copy.data(), spectrum.sample_store + offset, available);
    memset(copy.data() + available, 0, block_bytes - available);
}

// Block k as it is written: the store's own bytes where it holds the whole block, else
// its copy in the work buffer, padded with zero bytes.
const uint8_t* block_to_write(uint32_t block, std::span<uint8_t, block_bytes> copy)
{
    if ((block + 1) * block_bytes <= store_size_bytes()) return spectrum.sample_store + block * block_bytes;
    copy_block(block, copy);
    return copy.data();
}

// The three parts in the order of the layout, eight pieces to a host write; false at the
// first short write, whose later pieces are not written, as a write of each piece in turn
// would stop. The blocks pass through the work buffer as a copy of each before its write
// would: it holds the block whose write came short, or else the last one.
bool write_spectrum(int handle)
{
    constexpr size_t group = 8;
    const uint16_t blocks = range_block_count();
    std::span<uint8_t, block_bytes> copy(work_buffer, block_bytes);
    DosPiece pieces[group];
    int block_of[group];  // the block of each piece; -1 for the header and the map
    size_t n = 0;
    pieces[n] = {spectrum.header_block, header_block_size};
    block_of[n++] = -1;
    pieces[n] = {spectrum.presence_map, size_t(blocks) * 2};
    block_of[n++] = -1;
    uint32_t k = 0;
    bool with_header = true;  // the group being filled starts with the header
    for (;;) {
        // A block that needs its copy in the work buffer ends its group, and never shares
        // one with the header: whatever comes short, the buffer can then be left as the
        // pieces written one by one would leave it.
        while (n < group && k < blocks) {
            const bool copy_needed = (k + 1) * block_bytes > store_size_bytes();
            if (copy_needed && with_header) break;
            pieces[n] = {block_to_write(k, copy), block_bytes};
            block_of[n++] = int(k++);
            if (copy_needed) break;
        }
        long total = 0;
        for (size_t i = 0; i < n; ++i) total += long(pieces[i].count);
        const long reached = dos_write_pieces(handle, std::span(pieces, n), true);
        if (reached != total) {
            size_t short_piece = 0;
            for (long before = 0; before + long(pieces[short_piece].count) <= reached; ++short_piece)
                before += long(pieces[short_piece].count);
            if (block_of[short_piece] >= 0) copy_block(uint32_t(block_of[short_piece]), copy);
            return false;
        }
        if (k == blocks) break;
        n = 0;
        with_header = false;
    }
    if (blocks > 0) copy_block(blocks - 1u, copy);
    return true;
}

// Whether the file may take the place of one of its name: 1 when none exists, and after a
// yes to the overwrite question; 0 when the user declined.
int may_write_spectrum_file(int* replace)
{
    *replace = dos_exists(working_path);
    if (!*replace) return 1;
    set_cursor(23, 0);
    print_text(working_path);
    print_text(" already exists.  Overwrite it? (y/n) -->          \b\b\b\b\b\b\b\b\b");
    return ask_yes_no();
}

// The file that takes its final name once whole (`replace` 0: that name was just found
// free). The handle, or -1 when it cannot be created.
int create_spectrum_file(int replace)
{
    int handle = dos_create_beside(working_path, replace == 0);
    if (handle >= 0) return handle;
    int reason = dos_last_error();
    set_cursor(23, 0);
    print_text("unable to open file ");
    print_text(working_path);
    note_lost_result(LostHow::write, working_path, reason);
    return -1;
}

}  // namespace

int save_spectrum()
{
    set_cursor(23, 29);
    print_text("calculating statistics");
    compute_statistics();  // the save question follows even without a present chunk
    set_cursor(23, 0);
    print_text("Do you wish to save this spectrum (as ");
    print_text(working_path);
    print_text(")? (y/n) -->      \b\b\b\b\b");
    if (settings.batch_level == 0 && !ask_yes_no()) return 0;
    int replace = 0;
    if (!may_write_spectrum_file(&replace)) return 0;
    int handle = create_spectrum_file(replace);
    if (handle < 0) return 0;
    if (!write_spectrum(handle)) {
        int reason = dos_last_error();
        dos_discard(handle);
        note_lost_result(LostHow::write, working_path, reason);
        report_write_error();
        return 0;
    }
    // A close that fails (the last data may not have reached the disk) or a name that
    // cannot be given is a write that failed.
    if (!dos_commit(handle, replace)) {
        note_lost_result(LostHow::write, working_path, dos_last_error());
        report_write_error();
        return 0;
    }
    return 1;
}

int report_write_error()
{
    set_cursor(23, 0);
    print_text(working_path);
    print_text(" write error,\a disk full (?)");
    wait_for_key();  // in batch mode too
    return 0;
}
