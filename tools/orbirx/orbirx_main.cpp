// orbirx: records a satellite pass from a KISS source (a TCP server such as Dire Wolf, a
// serial TNC, or standard input) into one capture file per pass, and has orbiplot show
// each pass while it arrives (or process it in batch mode). A first word that names a
// subcommand (orbirx import ...) hands the rest of the command line to that command.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "import_main.h"
#include "net/net_commands.h"
#include "orbiplot_version.h"
#include "rx_command_line.h"
#include "rx_loop.h"
#include "shared/standard_output.h"

namespace {

// The help and the version go to standard output, which may be full or closed.
int print(const std::string& text)
{
    return print_standard_output("orbirx", text) ? rx_ok : rx_failure;
}

// The subcommands: a new one is an entry here (the help lists them from this table).
struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& words);
};
constexpr Subcommand subcommands[] = {
    {"import", "merge frames that stations of the network received into one capture a pass", import_main},
    {"fetch", "the frames of the network's telemetry API, imported as import does", fetch_main},
    {"submit", "recorded passes' frames posted to the network's telemetry server", submit_main},
};

std::string help_text()
{
    std::string text = rx_usage_text;
    text += "commands (orbirx COMMAND --help tells more):\n";
    for (const Subcommand& command : subcommands) {
        std::string name = command.name;
        text += "  " + name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') + command.summary + "\n";
    }
    return text;
}

// `orbirx ... &` from an interactive shell with TOSTOP set: the first line written to the
// terminal, whichever it is (a refused command line, a DIR made, import's summaries),
// would stop the job. In the background nothing waits for the terminal.
void ignore_terminal_stops_in_background()
{
    for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
        pid_t foreground = isatty(fd) ? tcgetpgrp(fd) : -1;
        if (foreground > 0 && foreground != getpgrp()) {
            signal(SIGTTOU, SIG_IGN);
            signal(SIGTTIN, SIG_IGN);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ignore_terminal_stops_in_background();
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty())
        for (const Subcommand& command : subcommands)
            if (words[0] == command.name) return command.run(std::vector<std::string>(words.begin() + 1, words.end()));
    RxOptions options;
    std::string error;
    if (parse_command_line(words, options, error) != rx_ok) {
        fprintf(stderr, "orbirx: %s\nTry 'orbirx --help' for more information.\n", error.c_str());
        return rx_usage;
    }
    if (options.help) return print(help_text());
    if (!options.version && !complete_station_options(options, error)) {
        fprintf(stderr, "orbirx: %s\nTry 'orbirx --help' for more information.\n", error.c_str());
        return rx_usage;
    }
    if (options.version) return print(std::string("orbirx (orbiplot) ") + orbiplot_version + "\n");
    return orbirx_run(options);
}
