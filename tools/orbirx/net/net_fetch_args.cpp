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

bool whole_seconds(const std::string& text, unsigned& value)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = strtoul(text.c_str(), nullptr, 10);
    if (v < 1 || v > 86400) return false;
    value = static_cast<unsigned>(v);
    return true;
}

bool parse_time(const std::string& text, int64_t& time_ms)
{
    if (text.size() == 10) return parse_utc(text + "T00:00:00Z", time_ms) == 20;
    return !text.empty() && parse_utc(text, time_ms) == text.size();
}

}  // namespace

int parse_fetch_command_line(const std::vector<std::string>& words, FetchOptions& options, std::string& error)
{
    options = FetchOptions{};
    size_t i = 0;
    for (; i < words.size(); ++i) {
        std::string word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "--help" || word == "-h") {
            options.help = true;
            return 0;
        }
        std::string value;
        bool has_value = false;
        if (size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
            has_value = true;
        }
        static const char* const valued[] = {"--url", "--norad", "--token-file", "--since", "--until", "--dir", "--gap", "--token"};
        bool takes = false;
        for (const char* v : valued) takes = takes || word == v;
        if (takes && !has_value) {
            if (i + 1 >= words.size()) {
                error = word + " needs a value";
                return 2;
            }
            value = words[++i];
        } else if (!takes && has_value) {
            error = "option " + word + " takes no value";
            return 2;
        }
        if (word == "--token") {
            // A token on the command line is seen by every user of the machine (ps, /proc).
            error = "the token is never taken on the command line: put it in a file only you can read and give --token-file FILE";
            return 2;
        } else if (word == "--url") {
            options.url = value;
        } else if (word == "--norad") {
            if (!parse_norad(value, options.norad, error)) return 2;
        } else if (word == "--token-file") {
            if (value.empty()) {
                error = "--token-file needs a file";
                return 2;
            }
            options.token_file = value;
        } else if (word == "--since" || word == "--until") {
            int64_t& target = word == "--since" ? options.since_ms : options.until_ms;
            if (!parse_time(value, target)) {
                error = word + " takes a UTC time, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS[Z]";
                return 2;
            }
        } else if (word == "--dir") {
            if (value.empty()) {
                error = "--dir needs a directory";
                return 2;
            }
            options.dir = value;
        } else if (word == "--gap") {
            if (!whole_seconds(value, options.gap_seconds)) {
                error = "--gap takes whole seconds from 1 to 86400";
                return 2;
            }
        } else if (word == "--per-station") {
            options.per_station = true;
        } else if (word == "--every-copy") {
            options.every_copy = true;
        } else if (word == "--no-plot") {
            options.plot = false;
        } else if (word == "--json") {
            options.json = true;
        } else {
            error = "unknown option or word " + word;
            return 2;
        }
    }
    for (; i < words.size(); ++i) {
        if (words[i].empty() || (words[i][0] != '/' && words[i][0] != '-')) {
            error = "orbiplot options after -- begin with / or -: " + words[i];
            return 2;
        }
        options.orbiplot_args.push_back(words[i]);
    }
    if (!options.plot && !options.orbiplot_args.empty()) {
        error = "orbiplot options are given, but --no-plot runs no orbiplot";
        return 2;
    }
    StationIdentity station;
    station.norad = options.norad;
    if (!station_from_environment(station, error)) return 2;
    options.norad = station.norad;
    options.station = station.name;
    if (options.norad == 0) {
        error = "--norad ID is missing (or ORBIRX_NORAD)";
        return 2;
    }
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
    if (path.empty()) {
        const char* credentials = getenv("CREDENTIALS_DIRECTORY");
        if (!credentials || !*credentials) return true;
        path = std::string(credentials) + "/orbirx-token";
        if (access(path.c_str(), F_OK) != 0) return true;
        credential = true;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read the token file " + path + ": " + (fd < 0 ? strerror(errno) : "not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    if (!credential && (info.st_mode & (S_IRGRP | S_IROTH)))
        fprintf(stderr, "orbirx fetch: warning: the token file %s can be read by others (mode %04o): chmod 600 %s\n",
                path.c_str(), static_cast<unsigned>(info.st_mode & 07777), path.c_str());
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    std::fill(buffer, buffer + sizeof buffer, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    bool good = !text.empty() && text.size() < 1024;
    for (unsigned char c : text) good = good && c > ' ' && c < 0x7F;
    if (!good) {
        error = "the token file " + path + " holds no token (one line of printable characters without blanks)";
        return false;
    }
    token = text;
    return true;
}
