// orbisynth: writes a synthesized KISS capture to a file (or "-" for standard output).
#include <cstdio>
#include <string>
#include <vector>

#include "capture_synth.h"

namespace {

const char usage[] =
    "usage: orbisynth [options] OUTPUT        (OUTPUT - writes to standard output)\n"
    "  -f FILE             read further options from FILE (words; # starts a comment)\n"
    "  --seed N            seed of every random choice (default 1)\n"
    "  --spectrum N        spectrum number 0..15 (default 3)\n"
    "  --blocks F:E        block range, end exclusive (default 0:4)\n"
    "  --no-header         no header frame\n"
    "  --shuffle           data frames in random order\n"
    "  --missing P         leave out each chunk with P percent chance\n"
    "  --drop C            leave out chunk C (repeatable)\n"
    "  --repeat P          send each chunk twice with P percent chance\n"
    "  --random-samples    random sample bytes instead of the formula (about one\n"
    "                      KISS escape per chunk)\n"
    "  --same-samples      random samples as above, each chunk's the same in every pass\n"
    "  --headers K         K further header frames of the spectrum per pass\n"
    "  --other N           mix in all chunks of spectrum N (repeatable)\n"
    "  --photo K           mix in K PHOTO frames (--photo-number N: their SSID, default 1)\n"
    "  --foreign K         mix in K frames to other destinations\n"
    "  --noise K           K stretches of random bytes, one before the first FEND\n"
    "                      (--noise-bytes B: their length, default 200)\n"
    "  --fend-runs         runs of extra FENDs between frames\n"
    "  --shared-fends      one FEND between frames\n"
    "  --ports             random KISS ports in the command byte\n"
    "  --repeaters K       K repeater addresses on every frame (0..8)\n"
    "  --bad K             K SPECT frames that are not UI frames with PID F0h\n"
    "  --long K            K over-long frames (--long-bytes B: their length, default 600)\n"
    "  --cut               cut the last frame off before its closing FEND\n"
    "  --size S            repeat whole passes until S bytes (S may end in K or M)\n";

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    SynthPlan plan;
    std::string output, error;
    if (arguments.empty() || arguments[0] == "-h" || arguments[0] == "--help") {
        fputs(usage, arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 1 : 0;
    }
    if (!synth_parse_options(arguments, plan, output, error)) {
        fprintf(stderr, "orbisynth: %s\n", error.c_str());
        return 1;
    }
    if (output.empty()) {
        fprintf(stderr, "orbisynth: no output file given\n");
        return 1;
    }
    std::string capture = synth_capture(plan);
    FILE* out = output == "-" ? stdout : fopen(output.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "orbisynth: cannot create %s\n", output.c_str());
        return 1;
    }
    size_t written = fwrite(capture.data(), 1, capture.size(), out);
    if (out != stdout ? fclose(out) != 0 : fflush(out) != 0) written = 0;
    if (written != capture.size()) {
        fprintf(stderr, "orbisynth: could not write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
