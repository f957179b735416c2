// The log record: for each spectrum whose statistics were computed, its file name, its
// statistics line and its header text, each ended by CR LF, appended to the log file.
// Writes are not checked: a log that cannot take the record must not stop the run.
// The record reaches the log in one write at its end, whole, also while other runs append
// their records to the same log; only a full disk or a failing device splits it.
#include "results/log_record.h"

#include <cstring>

#include "common/settings.h"
#include "common/working_path.h"
#include "pc/dos/dos_files.h"
#include "results/work_buffer.h"
#include "spectrum/spectrum_record.h"

namespace {

constexpr const char* fallback_log_name = "picture.log";

int open_log_file()
{
    int handle = -1;
    if (!settings.log_name.empty()) handle = dos_open_append(settings.log_name.c_str());
    if (handle < 0) handle = dos_open_append(fallback_log_name);
    return handle;
}

// Length of the zero-terminated text at `text`, never looking past `limit` bytes.
size_t bounded_length(const uint8_t* text, size_t limit)
{
    const void* zero = memchr(text, 0, limit);
    return zero ? size_t(static_cast<const uint8_t*>(zero) - text) : limit;
}

}  // namespace

void append_log_record()
{
    int handle = open_log_file();
    if (handle < 0) return;
    static const char line_end[] = "\r\n";
    static const char no_header[] = "header not found";
    // A header block still holding its 01h fill received no header frame.
    DosPiece header = spectrum.header_block[0] == 0x01
        ? DosPiece{no_header, sizeof no_header - 1}
        : DosPiece{spectrum.header_block, bounded_length(spectrum.header_block, header_block_size)};
    // The six pieces go out together, so that runs beside this one that append to the same
    // log cannot cut into the record.
    const DosPiece record[] = {
        {working_path, strlen(working_path)},
        {line_end, 2},
        {work_buffer, bounded_length(work_buffer, work_buffer_size)},
        {line_end, 2},
        header,
        {line_end, 2},
    };
    dos_write_pieces(handle, record);
    dos_close(handle);
}
