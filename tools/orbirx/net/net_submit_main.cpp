// orbirx submit [--url URL] [--dir DIR] [--station NAME] [--position LAT,LON] [--norad ID]
// [PASSFILE...]: the frames of recorded passes put into the submission queue in DIR and
// posted, with those still waiting from earlier runs, until the queue is empty. The
// time of each frame is its timestamp frame's (a pass recorded with --timestamps, or
// written by orbirx import), else the time of the pass's name. A pass file queued once is
// not queued again (its name is kept in DIR/.orbirx-submit.passes).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "import_readers.h"
#include "net_commands.h"
#include "net_http.h"
#include "net_submit.h"
#include "rx_dir.h"
#include "shared/gnu_options.h"
#include "shared/standard_output.h"

namespace {

const char submit_usage_text[] =
    "usage: orbirx submit [--url URL] [--dir DIR] [--station NAME] [--position LAT,LON] [--norad ID]\n"
    "                     [PASSFILE...]\n"
    "Posts the frames of recorded passes to the network's telemetry server (SiDS), through the\n"
    "submission queue in DIR (default the current directory), with the frames still waiting there.\n"
    "exit status: 0 every frame taken, 2 bad option, 3 a PASSFILE cannot be read,\n"
    "             4 the queue in DIR cannot be written, 8 frames still wait (the server is not there)\n";

std::atomic<bool> stop_asked{false};
void on_stop(int) { stop_asked = true; }

void say(const std::string& text)
{
    fprintf(stderr, "orbirx submit: %s\n", text.c_str());
    fflush(stderr);
}

bool already_queued(int dir_fd, const std::string& name)
{
    int fd = openat(dir_fd, ".orbirx-submit.passes", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return ("\n" + text).find("\n" + name + "\n") != std::string::npos;
}

void mark_queued(int dir_fd, const std::string& name)
{
    int fd = openat(dir_fd, ".orbirx-submit.passes", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    std::string line = name + "\n";
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || fdatasync(fd) != 0)
        say("cannot note " + name + " in .orbirx-submit.passes: it may be queued again by a later run");
    if (fd >= 0) close(fd);
}

// Queues the data frames of one pass file; the count, or -1 when it cannot be read.
long queue_pass(Submitter& submitter, const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        say("cannot read " + path + ": " + strerror(errno));
        return -1;
    }
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    int64_t name_ms = pass_name_time(base);
    int64_t stamp_ms = INT64_MIN;
    long count = 0, untimed = 0;
    KissSplitter splitter;
    KissSplitter stamps;  // the same bytes, for the timestamp frames (command 09h)
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // A FEND ends a frame: a timestamp frame sets the time of the data frames after it.
            if (buffer[i] == 0xC0 && splitter.in_frame && splitter.frame.size() == 9 &&
                (static_cast<uint8_t>(splitter.frame[0]) & 0x0F) == 0x09) {
                uint64_t ms = 0;
                for (int b = 1; b < 9; ++b) ms = ms << 8 | static_cast<uint8_t>(splitter.frame[b]);
                stamp_ms = static_cast<int64_t>(ms);
            }
            kiss_split(splitter, buffer + i, 1, [&](std::span<const uint8_t> frame) {
                int64_t when = stamp_ms != INT64_MIN ? stamp_ms : name_ms;
                if (when == INT64_MIN) {
                    ++untimed;
                    return;
                }
                if (submitter.queue_frame(frame, when)) ++count;
            });
        }
    }
    close(fd);
    if (untimed) say(path + ": " + std::to_string(untimed) + " frames without a time (no timestamp frame, no pass name) left out");
    return count;
}

// The words after "submit". 0, 1 when the help could not be written, or 2 with `error`;
// `help` when --help was asked (and written).
int parse_submit_command_line(const std::vector<std::string>& words, std::string& url, std::string& dir,
                              StationIdentity& station, std::vector<std::string>& files, bool& help, std::string& error)
{
    enum { opt_url = 256, opt_dir, opt_station, opt_position, opt_norad, opt_help };
    static const option long_options[] = {
        {"url", required_argument, nullptr, opt_url},
        {"dir", required_argument, nullptr, opt_dir},
        {"station", required_argument, nullptr, opt_station},
        {"position", required_argument, nullptr, opt_position},
        {"norad", required_argument, nullptr, opt_norad},
        {"help", no_argument, nullptr, opt_help},
        {nullptr, 0, nullptr, 0},
    };
    // As orbirx import reads its command line: each PASSFILE comes back in its place, a
    // missing value is told apart, unique prefixes are taken, -- ends the options.
    GetoptWords line("orbirx submit", words);
    for (;;) {
        int c = line.next("-:h", long_options);
        if (c == -1) break;
        bool ok = true;
        switch (c) {
        case 1: files.push_back(optarg); break;
        case 'h':
        case opt_help:
            help = true;
            return print_standard_output("orbirx submit", submit_usage_text) ? 0 : 1;
        case opt_url: url = optarg; break;
        case opt_dir: dir = optarg; break;
        case opt_station: ok = parse_station_name(optarg, station.name, error); break;
        case opt_position: ok = parse_position(optarg, station, error); break;
        case opt_norad: ok = parse_norad(optarg, station.norad, error); break;
        default:
            error = line.refused(c, long_options);
            ok = false;
        }
        if (!ok) return 2;
    }
    for (size_t i = size_t(optind) - 1; i < words.size(); ++i) files.push_back(words[i]);
    return 0;
}

}  // namespace

int submit_main(const std::vector<std::string>& words)
{
    std::string url, dir = ".", error;
    StationIdentity station;
    std::vector<std::string> files;
    bool help = false;
    int parsed = parse_submit_command_line(words, url, dir, station, files, help, error);
    if (parsed == 2) {
        fprintf(stderr, "orbirx submit: %s\nTry 'orbirx submit --help' for more information.\n", error.c_str());
        return 2;
    }
    if (help || parsed != 0) return parsed;
    if (!station_from_environment(station, error) || !(error = submit_identity_missing(station)).empty()) {
        say(error);
        return 2;
    }
    bool made = false;
    int dir_fd = open_or_make_dir(dir, made);
    Submitter submitter;
    if (dir_fd < 0 || !submitter.start(telemetry_url(url), station, dir_fd, false, error)) {
        say(dir_fd < 0 ? "cannot open DIR " + dir + ": " + strerror(errno) : error);
        if (dir_fd >= 0) close(dir_fd);
        return error.find("http") != std::string::npos ? 2 : 4;
    }
    int status = 0;
    for (const std::string& file : files) {
        std::string base = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
        if (already_queued(dir_fd, base)) {
            say(file + " was queued before: left out");
            continue;
        }
        long count = queue_pass(submitter, file);
        if (count < 0) {
            status = 3;
            continue;
        }
        mark_queued(dir_fd, base);
        say(file + ": " + std::to_string(count) + " frames queued");
    }
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    bool drained = submitter.drain(fetch_like_attempts, &stop_asked);
    std::string notes = submitter.take_notes();
    if (!notes.empty()) fputs(("orbirx submit: " + notes.substr(0, notes.size() - 1)).c_str(), stderr), fputs("\n", stderr);
    SubmitCounts counts = submitter.counts();
    say(std::to_string(counts.submitted) + " frames submitted to " + telemetry_url(url) + ", " +
        std::to_string(counts.waiting) + " waiting in the queue" + (counts.refused ? ", " + std::to_string(counts.refused) + " refused" : ""));
    submitter.stop();
    close(dir_fd);
    if (status == 0 && !drained) status = 8;
    return status;
}

bool complete_station_options(RxOptions& options, std::string& error)
{
    if (!station_from_environment(options.station, error)) return false;
    if (options.submit) {
        error = submit_identity_missing(options.station);
        if (!error.empty()) return false;
        if (!url_allowed(telemetry_url(options.submit_url), error)) return false;
    }
    return true;
}
