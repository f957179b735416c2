// sxtool: the companion command of orbiplot for its spectrum files (.sx<n>): shows what
// one holds, exports it as CSV or as a picture, and merges partial receptions of one
// spectrum into one file. The command line is read here, the GNU way, with getopt_long:
// options before the command (--help, --version), then the command's own, each value
// after = or as the next word, and -- before names that begin with a dash.
#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orbiplot_version.h"
#include "sx_commands.h"
#include "archive/sx_file.h"
#include "shared/gnu_options.h"
#include "shared/standard_output.h"

namespace {

// The exit statuses listed at the end are what main returns, so the text must change along with
// the sx_ codes.
const char usage[] =
    "usage: sxtool info FILE...\n"
    "       sxtool csv [--missing=skip|mark] FILE\n"
    "       sxtool png FILE OUT.png\n"
    "       sxtool fits FILE OUT.fits\n"
    "       sxtool merge [--force] [--prefer=first|last] [--any-observation] OUT FILE...\n"
    "       sxtool archive [--page=K | --pass=NAME | --spectrum=N] [--links=PREFIX]\n"
    "                      DIR OUT.html|-\n"
    "       sxtool -h | --help | --version\n"
    "Shows, exports and merges the spectrum files of orbiplot.\n"
    "  info            header text, block range, figures and missing chunks of each FILE\n"
    "  csv             the samples as CSV on standard output; --missing=mark adds the\n"
    "                  channels of missing chunks with an empty value (default skip)\n"
    "  png             the whole spectrum as a picture\n"
    "  fits            the spectrum as FITS: the samples on a wavelength axis, the\n"
    "                  missing chunks as a mask extension, the header text and figures\n"
    "  merge           FILEs of one block range and one observation into OUT; --force\n"
    "                  replaces an existing OUT, --prefer=last takes a chunk held twice\n"
    "                  from the last FILE, --any-observation merges FILEs whose header\n"
    "                  texts differ\n"
    "  archive         a page of a folder of passes (- for standard output): the table\n"
    "                  of passes, newest first, 100 a page (--page=K), a pass's page with\n"
    "                  its stations' shares (--pass=NAME), or the observations of\n"
    "                  spectrum N, each with its merge (--spectrum=N); --links=PREFIX:\n"
    "                  the pages are served under PREFIX, as orbirx serves them\n"
    "  -h, --help      print this help and exit (also after a command)\n"
    "  --version       print the version and exit\n"
    "A value follows its option after = or as the next word (--missing mark); -- ends\n"
    "the options.\n"
    "exit status: 0 done, 1 usage, 2 cannot read, not a regular file, too large or\n"
    "             not a valid spectrum file, 3 block ranges differ, 4 output exists,\n"
    "             is not a regular file or cannot be written, 5 merge inputs of\n"
    "             different observations\n";

// Values start at 256 to stay clear of the character codes getopt_long also returns, such as 'h',
// '?', ':' and 1 for a plain name.
enum { opt_help = 256, opt_version, opt_missing, opt_force, opt_prefer, opt_spectrum, opt_links, opt_any_observation, opt_pass, opt_page };

// In these tables a null flag pointer makes getopt_long return the last field as its result, and
// the all-zero entry marks the end; without it getopt_long would read past the array.
const option top_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};
// Shared by info, png and fits, which take names and a request for help but no settings.
const option no_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {nullptr, 0, nullptr, 0},
};
const option csv_options[] = {
    {"missing", required_argument, nullptr, opt_missing},
    {"help", no_argument, nullptr, opt_help},
    {nullptr, 0, nullptr, 0},
};
// getopt_long accepts unambiguous abbreviations, so a new name here can make a short form stop
// working: --s means --spectrum, while --pa fits both --pass and --page and is refused.
const option archive_options[] = {
    {"spectrum", required_argument, nullptr, opt_spectrum},
    {"links", required_argument, nullptr, opt_links},
    {"pass", required_argument, nullptr, opt_pass},
    {"page", required_argument, nullptr, opt_page},
    {"help", no_argument, nullptr, opt_help},
    {nullptr, 0, nullptr, 0},
};
const option merge_options[] = {
    {"force", no_argument, nullptr, opt_force},
    {"prefer", required_argument, nullptr, opt_prefer},
    {"any-observation", no_argument, nullptr, opt_any_observation},
    {"help", no_argument, nullptr, opt_help},
    {nullptr, 0, nullptr, 0},
};

// The help and the version go to standard output, which may be full or closed.
int print(const std::string& text)
{
    return print_standard_output("sxtool", text) ? sx_ok : sx_cannot_write;
}

// What parse found. Only run leaves a request to carry out; refused comes with the reason in
// `error`.
enum class Parsed { run, help, version, refused };

// A value of one of two words: the first gives false, the second true.
bool choose(const char* option_name, const char* value, const char* no, const char* yes, bool& chosen,
            std::string& error)
{
    // `chosen` is written only for an accepted word, so a refused value leaves the default or an
    // earlier choice in place. An empty value, as in --missing=, is reported as "not nothing".
    if (strcmp(value, no) == 0 || strcmp(value, yes) == 0) {
        chosen = strcmp(value, yes) == 0;
        return true;
    }
    error = std::string("--") + option_name + " takes " + no + " or " + yes + ", not " + (*value ? value : "nothing");
    return false;
}

// The words after the program name into `request`.
Parsed parse(const std::vector<std::string>& words, SxRequest& request, std::string& error)
{
    GetoptWords line("sxtool", words);
    char** argv = line.argv.data();
    int argc = line.argc;
    // Before the command: "+" stops at the command word; ':' tells a missing value from an
    // unknown option.
    for (int c; (c = line.next("+:h", top_options)) != -1;) {
        if (c == 'h' || c == opt_help) return Parsed::help;
        if (c == opt_version) return Parsed::version;
        error = line.refused(c, top_options);
        return Parsed::refused;
    }
    // optind is getopt's global index of the first word it has not consumed, here the command
    // word.
    if (optind >= argc) {
        error = "no command given";
        return Parsed::refused;
    }
    request.command = argv[optind];
    // The table chosen here decides which options a command accepts, so --force after csv is
    // refused as unknown. A null pointer stands for an unknown command.
    const option* options = request.command == "csv" ? csv_options
                            : request.command == "merge" ? merge_options
                            : request.command == "archive" ? archive_options
                            : request.command == "info" || request.command == "png" || request.command == "fits" ? no_options
                                                                                    : nullptr;
    if (!options) {
        error = "unknown command " + request.command;
        // main puts the command name in front of the message. Clearing it gives "sxtool: unknown
        // command foo" rather than naming foo twice.
        request.command.clear();
        return Parsed::refused;
    }
    // The command's own words, its name standing in for the program's: "-" first, so the
    // names come back one by one in their order, among the options.
    int first = optind;
    // Zero makes glibc's getopt start afresh, which it needs because the word list and the option
    // string both change. For "sxtool csv --missing mark a.sx3", first is 1 and the second scan
    // sees four words, with csv in the place of the program name.
    optind = 0;
    for (int c; (c = getopt_long(argc - first, argv + first, "-:h", options, nullptr)) != -1;) {
        switch (c) {
        // The leading "-" in the option string makes getopt_long hand over each plain name as code
        // 1 with the word in optarg, so options may stand before, between or after the names.
        case 1:
            request.files.push_back(optarg);
            break;
        case 'h':
        case opt_help:
            return Parsed::help;
        case opt_missing:
            // Options are applied in the order given, so a repeated one overrides the earlier:
            // --missing=mark --missing=skip ends as skip.
            if (!choose("missing", optarg, "skip", "mark", request.mark_missing, error)) return Parsed::refused;
            break;
        case opt_force:
            request.force = true;
            break;
        case opt_any_observation:
            request.any_observation = true;
            break;
        case opt_prefer:
            if (!choose("prefer", optarg, "first", "last", request.prefer_last, error)) return Parsed::refused;
            break;
        case opt_spectrum: {
            char* end = nullptr;
            long number = strtol(optarg, &end, 10);
            // strtol alone would accept too much. The first test refuses an empty value, *end
            // refuses trailing characters such as the x in 12x, and a number too large for long
            // comes back as the limit of long and fails the range check.
            if (!*optarg || *end || number < 0 || number > 15) {
                error = std::string("--spectrum takes a spectrum number from 0 to 15, not ") + optarg;
                return Parsed::refused;
            }
            request.spectrum = int(number);
            break;
        }
        case opt_links:
            request.links = optarg;
            break;
        case opt_pass:
            request.pass = optarg;
            break;
        case opt_page: {
            char* end = nullptr;
            long number = strtol(optarg, &end, 10);
            // The same checks as for --spectrum. The lower bound also keeps negative numbers away
            // from the conversion to size_t, where they would turn into huge pages.
            if (!*optarg || *end || number < 1 || number > 1000000) {
                error = std::string("--page takes a page number from 1, not ") + optarg;
                return Parsed::refused;
            }
            request.page = size_t(number);
            break;
        }
        default:
            // optind now counts from the command word, so `first` is added to index the full word
            // list. Both a missing value (':') and an unknown option ('?') arrive here.
            error = gnu_option_error(c, argv[first + optind - 1], options);
            return Parsed::refused;
        }
    }
    // After "--": every word is a name.
    for (int i = first + optind; i < argc; ++i) request.files.push_back(argv[i]);
    return Parsed::run;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    SxRequest request;
    std::string error;
    // Stays sx_usage on the refused path, which sets nothing itself, so a refusal exits with the
    // usage status and gets the hint at the end.
    int status = sx_usage;
    switch (parse(words, request, error)) {
    case Parsed::help:
        return print(usage);
    case Parsed::version:
        return print(std::string("sxtool (orbiplot) ") + orbiplot_version + "\n");
    case Parsed::refused:
        fprintf(stderr, "sxtool%s%s: %s\n", request.command.empty() ? "" : " ", request.command.c_str(), error.c_str());
        break;
    case Parsed::run:
        // parse lets only these six names through, so exactly one test matches. A command added to
        // parse but not here would end with sx_usage and no reason given.
        if (request.command == "info") status = sx_info_command(request);
        if (request.command == "csv") status = sx_csv_command(request);
        if (request.command == "png") status = sx_png_command(request);
        if (request.command == "fits") status = sx_fits_command(request);
        if (request.command == "merge") status = sx_merge_command(request);
        if (request.command == "archive") status = sx_archive_command(request);
        break;
    }
    // Also reached when a command itself returns sx_usage, for example csv given two files.
    if (status == sx_usage) fputs("Try 'sxtool --help' for more information.\n", stderr);
    return status;
}
