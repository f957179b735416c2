// The log record: for each spectrum whose statistics were computed, its file name, its
// statistics line and its header text, each ended by CR LF, appended to the log file.
// A log that cannot take the record must not stop the run, and the screen says nothing
// of it; a record lost or cut short is told on standard error and in the exit status.
// The record reaches the log in one write at its end, whole, also while other runs append
// their records to the same log; only a full disk or a failing device splits it.
#include "results/log_record.h"

#include <cstring>

#include "common/lost_results.h"
#include "common/settings.h"
#include "common/working_path.h"
#include "pc/dos/dos_files.h"
#include "spectrum/spectrum_record.h"

namespace {

constexpr const char* fallback_log_name = "picture.log";

// The log, else picture.log. When neither opens, the loss is told with the name asked
// for (and picture.log's reason when it was a second try).
int open_log_file(const char** name)
{
    int handle = -1;
    int asked_reason = 0;
    *name = fallback_log_name;
    if (!settings.log_name.empty()) {
        handle = dos_open_append(settings.log_name.c_str());
        if (handle >= 0) *name = settings.log_name.c_str();
        else asked_reason = dos_last_error();
    }
    if (handle < 0) handle = dos_open_append(fallback_log_name);
    if (handle >= 0) return handle;
    int reason = dos_last_error();
    if (settings.log_name.empty()) {
        note_lost_result(LostHow::write, fallback_log_name, reason);
    } else {
        std::string both = settings.log_name + " (" + strerror(asked_reason) + ") or " + fallback_log_name;
        note_lost_result(LostHow::write, both.c_str(), reason);
    }
    return -1;
}

// Length of the zero-terminated text at `text`, never looking past `limit` bytes.
size_t bounded_length(const uint8_t* text, size_t limit)
{
    const void* zero = memchr(text, 0, limit);
    return zero ? size_t(static_cast<const uint8_t*>(zero) - text) : limit;
}

}  // namespace

void append_log_record(std::span<const uint8_t> statistics_line)
{
    const char* log_name = nullptr;
    int handle = open_log_file(&log_name);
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
        {statistics_line.data(), bounded_length(statistics_line.data(), statistics_line.size())},
        {line_end, 2},
        header,
        {line_end, 2},
    };
    size_t total = 0;
    for (const DosPiece& piece : record) total += piece.count;
    long reached = dos_write_pieces(handle, record);
    int reason = dos_last_error();
    if (!dos_close(handle) && reached == long(total)) {
        reached = -1;
        reason = dos_last_error();
    }
    if (reached != long(total)) note_lost_result(LostHow::write, log_name, reason);
}
