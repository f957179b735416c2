// sxtool merge: several receptions of one observation (two passes, two stations) into
// one spectrum file, as archive/sx_merge.h merges them; what the merge notes goes to
// standard error. The result is written whole or not at all (sx_output.h); without
// --force an existing file is never replaced.
#include <cstdio>

#include "archive/sx_merge.h"
#include "sx_commands.h"
#include "sx_output.h"

namespace {

void say(SxMergeNotes& notes)
{
    for (const std::string& line : notes) fprintf(stderr, "%s\n", line.c_str());
    notes.clear();
}

}  // namespace

int sx_merge_command(const SxRequest& request)
{
    if (request.files.size() < 2) {
        fprintf(stderr, "sxtool merge: give the output file and at least one spectrum file\n");
        return sx_usage;
    }
    const std::string& out = request.files[0];
    const std::vector<std::string> inputs(request.files.begin() + 1, request.files.end());
    SxMergeOptions options;
    options.prefer_last = request.prefer_last;
    options.any_observation = request.any_observation;
    SxMergeNotes notes;
    size_t header_source = 0;
    int status = sx_merge_check(inputs, options, header_source, notes);
    say(notes);
    if (status != sx_ok) return status;
    // Said before any work, for a clear message; the writing checks again.
    if ((status = sx_check_output(out, request.force)) != sx_ok) return status;
    SxFile merged;
    status = sx_merge_fold(inputs, options, header_source, merged, notes);
    say(notes);
    if (status != sx_ok) return status;
    return sx_write_output(out, sx_file_image(merged), request.force);
}
