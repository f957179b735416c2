// orbirx: records a satellite pass from a KISS source (a TCP server such as Dire Wolf, a
// serial TNC, or standard input) into one capture file per pass, and has orbiplot show
// each pass while it arrives (or process it in batch mode).
#include <cstdio>
#include <string>
#include <vector>

#include "import_main.h"
#include "rx_command_line.h"
#include "rx_loop.h"

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words[0] == "import") return import_main(std::vector<std::string>(words.begin() + 1, words.end()));
    RxOptions options;
    std::string error;
    if (parse_command_line(words, options, error) != rx_ok) {
        fprintf(stderr, "orbirx: %s\n", error.c_str());
        fputs(rx_usage_text, stderr);
        return rx_usage;
    }
    if (options.help) {
        fputs(rx_usage_text, stdout);
        return rx_ok;
    }
    return orbirx_run(options);
}
