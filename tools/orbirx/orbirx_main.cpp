// orbirx: records a satellite pass from a KISS source (a TCP server such as Dire Wolf, a
// serial TNC, or standard input) into one capture file per pass, and has orbiplot show
// each pass while it arrives (or process it in batch mode).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import_main.h"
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

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words[0] == "import") return import_main(std::vector<std::string>(words.begin() + 1, words.end()));
    RxOptions options;
    std::string error;
    if (parse_command_line(words, options, error) != rx_ok) {
        fprintf(stderr, "orbirx: %s\nTry 'orbirx --help' for more information.\n", error.c_str());
        return rx_usage;
    }
    if (options.help) return print(rx_usage_text);
    if (options.version) return print(std::string("orbirx (orbiplot) ") + orbiplot_version + "\n");
    return orbirx_run(options);
}
