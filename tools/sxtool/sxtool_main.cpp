// sxtool: the companion command of orbiplot for its spectrum files (.sx<n>): shows what
// one holds, exports it as CSV or as a picture, and merges partial receptions of one
// spectrum into one file.
#include <cstdio>
#include <string>
#include <vector>

#include "sx_commands.h"
#include "sx_file.h"

namespace {

const char usage[] =
    "usage: sxtool info FILE...\n"
    "       sxtool csv [--missing=skip|mark] FILE\n"
    "       sxtool png FILE OUT.png\n"
    "       sxtool merge [--force] [--prefer=first|last] OUT FILE...\n"
    "       sxtool archive [--spectrum=N] [--links=PREFIX] DIR OUT.html|-\n"
    "exit status: 0 done, 1 usage, 2 cannot read, not a regular file, too large or\n"
    "             not a valid spectrum file, 3 block ranges differ, 4 output exists,\n"
    "             is not a regular file or cannot be written\n";

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        fputs(usage, stderr);
        return sx_usage;
    }
    std::string command = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (command == "-h" || command == "--help") {
        fputs(usage, stdout);
        return sx_ok;
    }
    if (command == "info") return sx_info_command(args);
    if (command == "csv") return sx_csv_command(args);
    if (command == "png") return sx_png_command(args);
    if (command == "merge") return sx_merge_command(args);
    if (command == "archive") return sx_archive_command(args);
    fprintf(stderr, "sxtool: unknown command %s\n", command.c_str());
    fputs(usage, stderr);
    return sx_usage;
}
