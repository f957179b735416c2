// The save dialogue and the spectrum file (.sx<n>). The file is the 258-byte header block,
// the presence map's two bytes per block of the range, then the range's blocks of samples,
// 258 + 2050 x B bytes for B blocks, with nothing around them. An existing file is
// replaced only after a yes, asked in batch mode too, so an unattended run never loses one.
// The file is written under a temporary name beside its own and given its name only once
// it is whole: a save that fails leaves no part of a spectrum under the name, and the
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

// Block k of the store into `copy` (the work buffer, which keeps the last block after the
// save). Where the store ends inside or before the block, the rest stands as zero bytes;
// nothing behind the store is read.
void copy_block(uint32_t block, std::span<uint8_t, block_bytes> copy)
{
    uint32_t store_bytes = store_size_bytes();
    uint32_t offset = block * block_bytes;
    uint32_t available = 0;
    if (offset < store_bytes) available = store_bytes - offset < block_bytes ? store_bytes - offset : block_bytes;
    if (available) memcpy(copy.data(), spectrum.sample_store + offset, available);
    memset(copy.data() + available, 0, block_bytes - available);
}

bool write_all(int handle, const void* data, size_t count)
{
    return dos_write(handle, data, count) == long(count);
}

// The three parts in the order of the layout; false at the first short write.
bool write_spectrum(int handle)
{
    uint16_t blocks = range_block_count();
    if (!write_all(handle, spectrum.header_block, header_block_size)) return false;
    if (!write_all(handle, spectrum.presence_map, size_t(blocks) * 2)) return false;
    std::span<uint8_t, block_bytes> copy(work_buffer, block_bytes);
    for (uint32_t k = 0; k < blocks; ++k) {
        copy_block(k, copy);
        if (!write_all(handle, copy.data(), copy.size())) return false;
    }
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

// The file beside its final name. The handle, or -1 when it cannot be created.
int create_spectrum_file()
{
    int handle = dos_create_beside(working_path);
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
    int handle = create_spectrum_file();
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
