// orbisynth: writes a synthesized KISS capture to a file (or "-" for standard output).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_synth.h"
#include "orbiplot_version.h"
#include "synth_options.h"
#include "shared/standard_output.h"

namespace {

// Turns the command line into a capture on disk or on standard output, and each outcome into an
// exit status. main has synth_parse_options fill a SynthPlan, hands the finished plan to
// synth_capture, and writes the returned bytes in one go. Help and version requests leave early
// through print. Messages about failures go to stderr, so they cannot mix with a capture sent to
// standard output.
const char usage[] =
    "usage: orbisynth [OPTION...] OUTPUT        (OUTPUT - writes to standard output)\n"
    "Writes a synthesized KISS capture of the spectrometer's downlink.\n"
    "  -f, --file FILE     read further options from FILE (words; # starts a comment)\n"
    "  --seed N            seed of every random choice (default 1)\n"
    "  --spectrum N        spectrum number 0..15 (default 3)\n"
    "  --blocks F:E        block range, end exclusive, F not above E (default 0:4)\n"
    "  --no-header         no header frame\n"
    "  --shuffle           data frames in random order\n"
    "  --missing P         leave out each chunk with P percent chance\n"
    "  --drop C            leave out chunk C of the range (repeatable)\n"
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
    "  --size S            repeat whole passes until S bytes (S may end in K or M)\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n"
    "A value follows its option as the next word or after = (--seed=3); numbers are\n"
    "decimal; -- ends the options.\n"
    "exit status: 0 written, 1 bad option, value or option file, 2 OUTPUT cannot be\n"
    "             created or written\n";

// Exit statuses, as the usage text gives them.
enum { synth_written = 0, synth_usage = 1, synth_cannot_write = 2 };

// The help and the version go to standard output, which may be full or closed.
int print(const std::string& text)
{
    // A failed print becomes status 2, which main returns, so --help into a full device does not
    // look like success.
    return print_standard_output("orbisynth", text) ? synth_written : synth_cannot_write;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    SynthPlan plan;
    std::string output, error;
    // Parsing stops at the first word that settles the result: "--help --seed=x" prints the help,
    // while "--seed=x --help" is refused.
    switch (synth_parse_options(arguments, plan, output, error)) {
    case synth_help:
        return print(usage);
    case synth_version:
        return print(std::string("orbisynth (orbiplot) ") + orbiplot_version + "\n");
    // The parser also returns synth_run when no OUTPUT was named, leaving `output` empty. That
    // case sets its own message and falls through to share the refusal's report and status 1.
    case synth_run:
        if (!output.empty()) break;
        error = "no OUTPUT named (- for standard output)";
        [[fallthrough]];
    default:
        fprintf(stderr, "orbisynth: %s\nTry 'orbisynth --help' for more information.\n", error.c_str());
        return synth_usage;
    }
    // The whole capture is built in memory, up to 4000000000 bytes with --size. It comes before
    // the fopen below, which empties an existing file, so a refused command line leaves that file
    // untouched.
    std::string capture = synth_capture(plan);
    bool to_stdout = output == "-";
    FILE* out = to_stdout ? stdout : fopen(output.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "orbisynth: cannot create %s: %s\n", output.c_str(), strerror(errno));
        return synth_cannot_write;
    }
    // With an element size of 1 the result counts bytes and can be compared with capture.size().
    size_t written = fwrite(capture.data(), 1, capture.size(), out);
    // Saved at once, because the flush or close below may change errno.
    int saved = errno;
    // Buffered bytes may fail only here: on a full disk a small capture can pass fwrite in full
    // and then fail in fclose. Standard output is flushed but not closed.
    bool closed = to_stdout ? fflush(out) == 0 : fclose(out) == 0;
    if (!closed) saved = errno;
    // Either sign alone means failure; a partly written file is left in place.
    if (written != capture.size() || !closed) {
        fprintf(stderr, "orbisynth: cannot write %s: %s\n", to_stdout ? "standard output" : output.c_str(),
                strerror(saved));
        return synth_cannot_write;
    }
    return synth_written;
}
