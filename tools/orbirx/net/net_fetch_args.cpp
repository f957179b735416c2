// The command line of orbirx fetch and the token it reads (net_fetch.h).
#include "net_fetch.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import_frames.h"
#include "shared/gnu_options.h"

// Turns the words after "fetch" into a FetchOptions and, in a separate step, reads the API token
// from a file. The parser stores each option as it comes, then lets the environment take part in
// the station's identity, and checks last what depends on several options, so their order on the
// line does not matter. The first mistake ends it with 2 and one line of text. read_token takes
// the path kept in token_file, and an empty token with a true result means that requests go out
// without one.
const char fetch_usage_text[] =
    "usage: orbirx fetch [--url URL] --norad ID [--token-file FILE] [--since TIME] [--until TIME]\n"
    "                    [--dir DIR] [--gap SECONDS] [--per-station] [--every-copy] [--no-plot] [--json]\n"
    "                    [-- ORBIPLOT-OPTIONS...]\n"
    "Asks the network's telemetry API for a satellite's frames and imports them as orbirx import does.\n"
    "  --url URL         the telemetry endpoint (default ORBIRX_TELEMETRY_URL, else\n"
    "                    https://db.satnogs.org/api/telemetry/); plain http only to this machine\n"
    "  --norad ID        the satellite's catalogue number (default ORBIRX_NORAD)\n"
    "  --token-file FILE the API token, read from FILE (default the service's credential orbirx-token)\n"
    "  --since TIME      frames received from TIME on (UTC, YYYY-MM-DD[THH:MM:SS]); by default\n"
    "                    from what DIR already holds, or from the beginning\n"
    "  --until TIME      frames received before TIME (default now)\n"
    "  --dir, --gap, --per-station, --every-copy, --no-plot, --json: as orbirx import\n"
    "exit status: as orbirx import, and 8 the server is not there or kept failing,\n"
    "             9 the server refused the token\n";

namespace {

// The whole text must be consumed. A bare date of 10 characters gets midnight added, so 2024-05-01
// becomes 2024-05-01T00:00:00Z, and all 20 characters must be taken. The test for empty text keeps
// a result of 0 from matching a size of 0.
bool parse_time(const std::string& text, int64_t& time_ms)
{
    if (text.size() == 10) return parse_utc(text + "T00:00:00Z", time_ms) == 20;
    return !text.empty() && parse_utc(text, time_ms) == text.size();
}

}  // namespace

int parse_fetch_command_line(const std::vector<std::string>& words, FetchOptions& options, std::string& error)
{
    options = FetchOptions{};
    ImportOptions& import = options.import;
    // Long options start at 256, above any character code, so they cannot collide with 'h', the 1
    // that getopt returns for a stray word, or its '?' and ':'.
    enum { opt_url = 256, opt_norad, opt_token_file, opt_token, opt_since, opt_until, opt_dir, opt_gap, opt_per_station,
           opt_every_copy, opt_no_plot, opt_json, opt_help };
    static const option long_options[] = {
        {"url", required_argument, nullptr, opt_url},
        {"norad", required_argument, nullptr, opt_norad},
        {"token-file", required_argument, nullptr, opt_token_file},
        {"token", required_argument, nullptr, opt_token},
        {"since", required_argument, nullptr, opt_since},
        {"until", required_argument, nullptr, opt_until},
        {"dir", required_argument, nullptr, opt_dir},
        {"gap", required_argument, nullptr, opt_gap},
        {"per-station", no_argument, nullptr, opt_per_station},
        {"every-copy", no_argument, nullptr, opt_every_copy},
        {"no-plot", no_argument, nullptr, opt_no_plot},
        {"json", no_argument, nullptr, opt_json},
        {"help", no_argument, nullptr, opt_help},
        {nullptr, 0, nullptr, 0},
    };
    // As orbirx import reads its command line: "-" first so that a stray word comes back
    // in its place, ':' so that a missing value is told apart; unique prefixes are taken.
    GetoptWords line("orbirx fetch", words);
    for (;;) {
        int c = line.next("-:h", long_options);
        if (c == -1) break;
        switch (c) {
        case 1:
            error = std::string("unknown option or word ") + optarg;
            return 2;
        // Help ends the parse at once with 0: later words are not looked at and a missing --norad
        // is no error. The caller has to test options.help before using the other fields.
        case 'h':
        case opt_help:
            options.help = true;
            return 0;
        // This entry also stops prefix matching: without it, --token VALUE would be taken as short
        // for --token-file, and the token would end up as a file name in an error message.
        case opt_token:
            // A token on the command line is seen by every user of the machine (ps, /proc).
            error = "the token is never taken on the command line: put it in a file only you can read and give --token-file FILE";
            return 2;
        case opt_url: options.url = optarg; break;
        case opt_norad:
            if (!parse_norad(optarg, options.norad, error)) return 2;
            break;
        case opt_token_file:
            // An empty name would look the same as the option not given, and read_token would then
            // turn to the service's credential.
            if (*optarg == '\0') {
                error = "--token-file needs a file";
                return 2;
            }
            options.token_file = optarg;
            break;
        case opt_since:
        case opt_until:
            if (!parse_time(optarg, c == opt_since ? options.since_ms : options.until_ms)) {
                error = std::string(c == opt_since ? "--since" : "--until") +
                        " takes a UTC time, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS[Z]";
                return 2;
            }
            break;
        case opt_dir:
            if (*optarg == '\0') {
                error = "--dir needs a directory";
                return 2;
            }
            import.dir = optarg;
            break;
        case opt_gap:
            if (!parse_gap_seconds(optarg, import.gap_seconds)) {
                error = "--gap takes whole seconds from 1 to 86400";
                return 2;
            }
            break;
        case opt_per_station: import.per_station = true; break;
        case opt_every_copy: import.every_copy = true; break;
        case opt_no_plot: import.plot = false; break;
        case opt_json: import.json = true; break;
        default:
            error = line.refused(c, long_options);
            return 2;
        }
    }
    // optind counts the program's name as word 0 and `words` does not hold it, hence the 1 taken
    // off. For --norad 7 -- /x, optind is 4 after the "--" and words[3] is /x.
    for (size_t i = size_t(optind) - 1; i < words.size(); ++i) {
        if (words[i].empty() || (words[i][0] != '/' && words[i][0] != '-')) {
            error = "orbiplot options after -- begin with / or -: " + words[i];
            return 2;
        }
        import.orbiplot_args.push_back(words[i]);
    }
    if (!import.plot && !import.orbiplot_args.empty()) {
        error = "orbiplot options are given, but --no-plot runs no orbiplot";
        return 2;
    }
    // The number from the command line goes in before the environment is read and is taken back
    // afterwards, so the test for 0 below covers both sources.
    StationIdentity station;
    station.norad = options.norad;
    if (!station_from_environment(station, error)) return 2;
    options.norad = station.norad;
    import.station = station.name;
    if (options.norad == 0) {
        error = "--norad ID is missing (or ORBIRX_NORAD)";
        return 2;
    }
    // INT64_MIN marks a bound that was not given, so the two are compared when both are set. Equal
    // times are refused as well: --since is inclusive and --until exclusive, which leaves nothing
    // between them.
    if (options.since_ms != INT64_MIN && options.until_ms != INT64_MIN && options.since_ms >= options.until_ms) {
        error = "--since is not before --until";
        return 2;
    }
    return 0;
}

bool read_token(const std::string& file, std::string& token, std::string& error)
{
    token.clear();
    std::string path = file;
    bool credential = false;
    // With no file named, an unset or empty directory variable, or no such file in it, means "no
    // token" and succeeds. A file named by --token-file has no such way out: if it is missing, the
    // open below fails.
    if (path.empty()) {
        const char* credentials = getenv("CREDENTIALS_DIRECTORY");
        if (!credentials || !*credentials) return true;
        path = std::string(credentials) + "/orbirx-token";
        if (access(path.c_str(), F_OK) != 0) return true;
        credential = true;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    // The descriptor is tested first, so fstat runs on an open file, and its mode is taken from
    // that same file rather than looked up again by path. A directory or a device is refused here.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read the token file " + path + ": " + (fd < 0 ? strerror(errno) : "not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    if (!credential && (info.st_mode & (S_IRGRP | S_IROTH)))
        fprintf(stderr, "orbirx fetch: warning: the token file %s can be read by others (mode %04o): chmod 600 %s\n",
                path.c_str(), static_cast<unsigned>(info.st_mode & 07777), path.c_str());
    // One read of up to 4096 bytes is enough to tell an overlong token, since the limit below is
    // 1023 characters after trimming.
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    std::fill(buffer, buffer + sizeof buffer, '\0');
    // An editor's final newline is dropped, whereas a blank at the start or in the middle stays
    // and fails the test below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    bool good = !text.empty() && text.size() < 1024;
    // The token becomes part of a header line, so a line break inside it must not pass: "abc"
    // newline "def" is refused. Bytes from 0x80 up fail too, because they are compared as
    // unsigned.
    for (unsigned char c : text) good = good && c > ' ' && c < 0x7F;
    if (!good) {
        error = "the token file " + path + " holds no token (one line of printable characters without blanks)";
        return false;
    }
    token = text;
    return true;
}
