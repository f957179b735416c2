// The run options, filled at start from the environment and then the command line; the
// program name; the usage text and the closing banner.
#pragma once
#include <cstdint>
#include <string>

struct Settings {
    int16_t batch_level;       // 0 interactive; 1 or 2 batch (readers test only for 0)
    int16_t adapter_selector;  // display choice: 0 none chosen, 1 HGA, 2 text, 3 CGA4, 4 CGA, 5 EGA, 6 EGA/VGA, 7 VGA
    bool log_enabled;          // append a log record after each spectrum's statistics
    std::string log_name;      // name of the log file
    bool picture_extract;      // copy PHOTO frames into .qx<n> side files
};

extern Settings settings;

// Start-of-run state: interactive, no adapter chosen, no log ("spectrum.log"), no pictures.
void reset_settings();

// The program name from the invocation path: after its last '/' or '\', else after its
// last ':', else the whole path; "orbiplot.exe" under DOS 2.
std::string program_name(const char* invocation_path);

// Applies QK.VID, QK.BAT and QK.LOG.
void read_environment();

// Applies one option argument (its first character is '/' or '-'). An unknown option
// prints its message and ends the process with the lower-cased letter's code plus 1;
// when it is the command line's last word, after hint_switch_path.
void parse_option(const char* argument, bool last_word = false);

// For the command line's last word when it was read as a switch: if it begins like an
// absolute path (/srv/pass.raw), a hint on standard error that a capture file is named by
// a relative path. Standard output and the status stay as they are.
void hint_switch_path(const char* word);

// Writes the usage text to standard output (the caller then ends with status 1).
void print_usage(const std::string& name);
void print_banner(const std::string& name);
