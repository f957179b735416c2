// The command line of `orbirx import` and the exit statuses it documents. Parsing is a
// pure function of the words, so every accepted and refused form is tested in-process.
#pragma once
#include <string>
#include <vector>

#include "import_frames.h"

// Exit statuses of orbirx import (the manual page and docs/network.md list them). Where
// several apply, the run ends with the first of this list that does.
enum ImportStatus {
    import_ok = 0,            // every input was read whole and every pass is in DIR
    import_failure = 1,       // a system call the import cannot do without failed
    import_usage = 2,         // a bad option or no INPUT
    import_dir_failed = 4,    // DIR cannot be written: at start (nothing read), or a pass later
    import_no_orbiplot = 5,   // orbiplot is neither beside orbirx nor on PATH (nothing read)
    import_skipped = 6,       // something was passed over: a bad line, record or file, a pass not named
    import_plot_failed = 7,   // an orbiplot run lost a result or did not end normally
};

struct ImportOptions {
    ImportFormat format = format_auto;       // --format
    unsigned gap_seconds = 120;              // --gap: a pass ends after this long without a frame
    std::string dir = ".";                   // --dir: where the pass files go
    bool per_station = false;                // --per-station: each observer's capture beside the merged one
    bool every_copy = false;                 // --every-copy: copies of a frame are all kept
    bool plot = true;                        // off with --no-plot
    bool json = false;                       // --json: the summary as JSON lines
    std::vector<std::string> inputs;         // INPUT...
    std::vector<std::string> orbiplot_args;  // the words after "--"
    bool help = false;                       // --help
    std::string station;                     // --station (or ORBIRX_STATION): the observer of the recorder's pass files
    bool closing_line = true;                // the closing line on standard error (orbirx fetch says its own)
};

extern const char import_usage_text[];

// --gap's SECONDS: whole seconds from 1 to 86400 (a day), digits only. False leaves
// `seconds` as it was.
bool parse_gap_seconds(const std::string& text, unsigned& seconds);

// Parses the words after "import". import_ok, or import_usage with a one-line `error`.
int parse_import_command_line(const std::vector<std::string>& words, ImportOptions& options, std::string& error);
