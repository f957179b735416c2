// orbisynth's command line: its options read the GNU way into a capture plan
// (capture_synth.h), option files in their place, and the checks of the plan no single
// option shows wrong.
#pragma once
#include <string>
#include <vector>

#include "capture_synth.h"

// What synth_parse_options found.
enum SynthParsed {
    synth_refused = 0,  // a bad option, value, option file or OUTPUT: the reason is in `error`
    synth_run = 1,      // a plan to write (and the OUTPUT, if one was named)
    synth_help = 2,     // -h or --help came first
    synth_version = 3,  // --version came first
};

// Reads orbisynth's options into `plan` the GNU way (getopt_long: --seed=3 or --seed 3,
// unique prefixes, OUTPUT among the options, "--" before an OUTPUT that begins with a
// dash); -f FILE reads further options from FILE in its place. The OUTPUT goes to
// `output`. One of SynthParsed.
int synth_parse_options(const std::vector<std::string>& arguments, SynthPlan& plan, std::string& output,
                        std::string& error);
