// orbirx import [--format FORMAT] [--gap SECONDS] [--dir DIR] [--per-station] [--every-copy]
//               [--no-plot] [--json] INPUT... [-- ORBIPLOT-OPTIONS...]
#include "import_command_line.h"

#include <cstdlib>

#include "import_inputs.h"
#include "net/net_station.h"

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
    "exit status: 0 all imported, 1 system failure, 2 bad option, 4 DIR cannot be written,\n"
    "             5 orbiplot not found, 6 something passed over, 7 an orbiplot run failed\n";

namespace {

bool whole_seconds(const std::string& text, unsigned& value)
{
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v < 1 || v > 86400) return false;
    value = static_cast<unsigned>(v);
    return true;
}

}  // namespace

int parse_import_command_line(const std::vector<std::string>& words, ImportOptions& options, std::string& error)
{
    options = ImportOptions{};
    size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "--help" || word == "-h") {
            options.help = true;
            return import_ok;
        }
        if (word == "--format" || word == "--gap" || word == "--dir" || word == "--station") {
            if (i + 1 >= words.size()) {
                error = word + " needs a value";
                return import_usage;
            }
            const std::string& value = words[++i];
            if (word == "--format" && !parse_format(value, options.format)) {
                error = "--format is auto, csv, json, frames, kiss, pcap or hex";
                return import_usage;
            }
            if (word == "--gap" && !whole_seconds(value, options.gap_seconds)) {
                error = "--gap takes whole seconds from 1 to 86400";
                return import_usage;
            }
            if (word == "--station" && !parse_station_name(value, options.station, error)) return import_usage;
            if (word == "--dir") {
                if (value.empty()) {
                    error = "--dir needs a directory";
                    return import_usage;
                }
                options.dir = value;
            }
        } else if (word == "--per-station") {
            options.per_station = true;
        } else if (word == "--every-copy") {
            options.every_copy = true;
        } else if (word == "--no-plot") {
            options.plot = false;
        } else if (word == "--json") {
            options.json = true;
        } else if (word.size() > 1 && word[0] == '-') {
            error = "unknown option " + word;
            return import_usage;
        } else if (word.empty()) {
            error = "an empty INPUT";
            return import_usage;
        } else {
            options.inputs.push_back(word);
        }
    }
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
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || (word[0] != '/' && word[0] != '-')) {
            error = "orbiplot options after -- begin with / or -: " + word;
            return import_usage;
        }
        options.orbiplot_args.push_back(word);
    }
    if (!options.plot && !options.orbiplot_args.empty()) {
        error = "orbiplot options are given, but --no-plot runs no orbiplot";
        return import_usage;
    }
    return import_ok;
}
