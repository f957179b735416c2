// orbirx import [--format FORMAT] [--gap SECONDS] [--dir DIR] [--per-station] [--every-copy]
//               [--station NAME] [--no-plot] [--json] INPUT... [-- ORBIPLOT-OPTIONS...]
#include "import_command_line.h"

#include <cstdlib>

#include "import_inputs.h"
#include "net/net_station.h"
#include "shared/gnu_options.h"

// Turns the words after "import" into an ImportOptions, or into one line of error text and a usage
// status. Options and inputs are taken in one getopt_long loop. The checks that need the whole
// line come after it: the station from the environment, a missing INPUT, and the words meant for
// orbiplot. The first fault found ends the parse, so the order of these checks decides which error
// the user sees.
const char import_usage_text[] =
    "usage: orbirx import [--format FORMAT] [--gap SECONDS] [--dir DIR] [--per-station] [--every-copy]\n"
    "                     [--station NAME] [--no-plot] [--json] INPUT... [-- ORBIPLOT-OPTIONS...]\n"
    "  INPUT            a file or a folder of frames (- reads standard input)\n"
    "  --format FORMAT  auto (by content, the default), csv, json, frames, kiss, pcap or hex\n"
    "  --gap SECONDS    a pass ends after SECONDS without a frame (1 to 86400, default 120)\n"
    "  --dir DIR        pass files go into DIR (default the current directory)\n"
    "  --per-station    also write each station's own capture of each pass\n"
    "  --station NAME   the observer of the recorder's pass files (default ORBIRX_STATION)\n"
    "  --every-copy     keep every copy of a frame that several stations heard\n"
    "  --no-plot        do not run orbiplot on the pass files\n"
    "  --json           the summary of each pass as a JSON line\n"
    "  -h, --help       print this help and exit\n"
    "A value follows its option as the next word or after = (--dir=DIR); an option may be\n"
    "shortened to any unique beginning (--fo for --format); -- ends the options.\n"
    "exit status: 0 all imported, 1 system failure, 2 bad option, 4 DIR cannot be written,\n"
    "             5 orbiplot not found, 6 something passed over, 7 an orbiplot run failed\n";

bool parse_gap_seconds(const std::string& text, unsigned& value)
{
    // Five characters are enough for 86400 and keep v at 99999 or less, so the sum below cannot
    // overflow. Leading zeros count towards the five: "00120" gives 120, "000120" is refused.
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v < 1 || v > 86400) return false;
    // The value is stored only after every check, which is how a refused text leaves the caller's
    // number alone.
    value = static_cast<unsigned>(v);
    return true;
}

int parse_import_command_line(const std::vector<std::string>& words, ImportOptions& options, std::string& error)
{
    // Starting from the defaults keeps a reused struct from carrying over an earlier parse. After
    // an error it still holds whatever was taken before the fault, so callers must go by the
    // status.
    options = ImportOptions{};
    // Numbering from 256 keeps these codes clear of the character codes getopt_long returns, such
    // as 'h', ':' and '?', and of the 1 that marks an INPUT.
    enum { opt_format = 256, opt_gap, opt_dir, opt_per_station, opt_every_copy, opt_no_plot, opt_json, opt_help, opt_station };
    static const option long_options[] = {
        {"format", required_argument, nullptr, opt_format},
        {"gap", required_argument, nullptr, opt_gap},
        {"dir", required_argument, nullptr, opt_dir},
        {"per-station", no_argument, nullptr, opt_per_station},
        {"every-copy", no_argument, nullptr, opt_every_copy},
        {"no-plot", no_argument, nullptr, opt_no_plot},
        {"json", no_argument, nullptr, opt_json},
        {"help", no_argument, nullptr, opt_help},
        {"station", required_argument, nullptr, opt_station},
        {nullptr, 0, nullptr, 0},
    };
    // As the recorder reads its command line: getopt_long over a copy with a program
    // name; "-" first so that each INPUT comes back in its place, ':' so that a missing
    // value is told apart from an unknown option; unique prefixes are taken.
    GetoptWords line("orbirx import", words);
    for (;;) {
        int c = line.next("-:h", long_options);
        if (c == -1) break;
        switch (c) {
        // With "-" leading the option string, getopt_long hands back each word that is no option
        // as code 1 with the word in optarg. A lone "-" for standard input arrives here too.
        case 1:
            if (*optarg == '\0') {
                error = "an empty INPUT";
                return import_usage;
            }
            options.inputs.push_back(optarg);
            break;
        case 'h':
        case opt_help:
            options.help = true;
            // Help ends the parse at once: later words and ORBIRX_STATION are not checked, and
            // inputs may be empty although the status is import_ok. A caller has to test
            // options.help before it uses the rest.
            return import_ok;
        case opt_format:
            if (!parse_format(optarg, options.format)) {
                error = "--format is auto, csv, json, frames, kiss, pcap or hex";
                return import_usage;
            }
            break;
        case opt_gap:
            if (!parse_gap_seconds(optarg, options.gap_seconds)) {
                error = "--gap takes whole seconds from 1 to 86400";
                return import_usage;
            }
            break;
        case opt_dir:
            if (*optarg == '\0') {
                error = "--dir needs a directory";
                return import_usage;
            }
            options.dir = optarg;
            break;
        case opt_station:
            if (!parse_station_name(optarg, options.station, error)) return import_usage;
            break;
        case opt_per_station: options.per_station = true; break;
        case opt_every_copy: options.every_copy = true; break;
        case opt_no_plot: options.plot = false; break;
        case opt_json: options.json = true; break;
        // Both ':' (a missing value) and '?' (an unknown or ambiguous option) end up here.
        default:
            error = line.refused(c, long_options);
            return import_usage;
        }
    }
    // The environment is consulted only while no station is set, so a malformed ORBIRX_STATION
    // cannot stop a run that names its own with --station. A variable set to nothing counts as
    // unset.
    if (options.station.empty())
        if (const char* station = getenv("ORBIRX_STATION"); station && *station && !parse_station_name(station, options.station, error)) {
            error = "ORBIRX_STATION: " + error;
            return import_usage;
        }
    if (options.inputs.empty()) {
        error = "INPUT is missing";
        return import_usage;
    }
    // orbiplot takes every word that does not begin with '/' or '-' as a capture file to
    // read; only the pass file may be one.
    for (size_t i = size_t(optind) - 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || (word[0] != '/' && word[0] != '-')) {
            error = "orbiplot options after -- begin with / or -: " + word;
            return import_usage;
        }
        options.orbiplot_args.push_back(word);
    }
    // Options that could have no effect are refused instead of being dropped silently. The loop
    // above runs first, so a malformed word is reported before this conflict.
    if (!options.plot && !options.orbiplot_args.empty()) {
        error = "orbiplot options are given, but --no-plot runs no orbiplot";
        return import_usage;
    }
    return import_ok;
}
