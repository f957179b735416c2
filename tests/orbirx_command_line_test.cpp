// orbirx's command line: every SOURCE form and option, accepted or refused with status 2
// (values after = or as the next word, as GNU commands take them), and the words handed
// to orbiplot (only options: a plain word would be read as one more
// capture file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rx_command_line.h"
#include "rx_viewer.h"

namespace {

struct SourceCase {
    const char* name;
    const char* text;
    bool ok;
    RxSourceKind kind;
    const char* host_or_device;
    const char* port;
    unsigned baud;
};

const SourceCase source_cases[] = {
    {"stdin", "-", true, rx_source_stdin, "", "", 9600},
    {"dire wolf", "tcp:localhost:8001", true, rx_source_tcp, "localhost", "8001", 9600},
    {"address", "tcp:127.0.0.1:18001", true, rx_source_tcp, "127.0.0.1", "18001", 9600},
    {"ipv6 in brackets", "tcp:[::1]:8001", true, rx_source_tcp, "::1", "8001", 9600},
    {"ipv6 without brackets", "tcp:::1:8001", false, rx_source_tcp, "", "", 0},
    {"port zero", "tcp:host:0", false, rx_source_tcp, "", "", 0},
    {"port too big", "tcp:host:65536", false, rx_source_tcp, "", "", 0},
    {"highest port", "tcp:host:65535", true, rx_source_tcp, "host", "65535", 9600},
    {"port with sign", "tcp:host:+80", false, rx_source_tcp, "", "", 0},
    {"port missing", "tcp:host", false, rx_source_tcp, "", "", 0},
    {"host missing", "tcp::8001", false, rx_source_tcp, "", "", 0},
    {"serial default rate", "serial:/dev/ttyUSB0", true, rx_source_serial, "/dev/ttyUSB0", "", 9600},
    {"serial 1200", "serial:/dev/ttyS0:1200", true, rx_source_serial, "/dev/ttyS0", "", 1200},
    {"serial 115200", "serial:/dev/ttyS0:115200", true, rx_source_serial, "/dev/ttyS0", "", 115200},
    {"serial odd rate", "serial:/dev/ttyS0:9601", false, rx_source_serial, "", "", 0},
    {"serial colons in the name",
     "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", true, rx_source_serial,
     "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "", 9600},
    {"serial colons and a rate", "serial:/dev/by-path/pci-0000:00:14.0-port0:4800", true, rx_source_serial,
     "/dev/by-path/pci-0000:00:14.0-port0", "", 4800},
    {"serial without device", "serial:", false, rx_source_serial, "", "", 0},
    {"serial rate only", "serial::9600", false, rx_source_serial, "", "", 0},
    {"unknown scheme", "udp:host:8001", false, rx_source_tcp, "", "", 0},
    {"a file name", "pass.raw", false, rx_source_tcp, "", "", 0},
};

TEST(OrbirxCommandLine, SourceForms)
{
    for (const SourceCase& c : source_cases) {
        SCOPED_TRACE(c.name);
        RxSource source;
        std::string error;
        bool ok = parse_source(c.text, source, error);
        ASSERT_EQ(c.ok, ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(c.kind, source.kind);
        EXPECT_EQ(c.text, source.text);
        if (c.kind == rx_source_tcp) {
            EXPECT_EQ(c.host_or_device, source.host);
            EXPECT_EQ(c.port, source.port);
        }
        if (c.kind == rx_source_serial) {
            EXPECT_EQ(c.host_or_device, source.device);
            EXPECT_EQ(c.baud, source.baud);
        }
    }
}

struct LineCase {
    const char* name;
    std::vector<std::string> words;
    int status;
    const char* message;  // a part of the error for a refused line
};

const LineCase line_cases[] = {
    {"source only", {"-"}, rx_ok, ""},
    {"everything", {"--dir", "d", "--gap", "30", "--once", "--batch", "tcp:h:1", "--", "/l", "/v"}, rx_ok, ""},
    {"values after =", {"--dir=d", "--gap=30", "tcp:h:1"}, rx_ok, ""},
    {"options after the source", {"tcp:h:1", "--once", "--view"}, rx_ok, ""},
    {"a unique prefix", {"--ba", "--on", "-"}, rx_ok, ""},
    {"a DIR that begins with a dash", {"--dir", "-d", "-"}, rx_ok, ""},
    {"nothing after --", {"-", "--"}, rx_ok, ""},
    {"no source", {"--once"}, rx_usage, "SOURCE is missing"},
    {"nothing", {}, rx_usage, "SOURCE is missing"},
    {"two sources", {"-", "tcp:h:1"}, rx_usage, "one SOURCE only"},
    {"bad source", {"tcp:h"}, rx_usage, "bad SOURCE tcp:h"},
    {"unknown option", {"--fast", "-"}, rx_usage, "unknown option --fast"},
    {"unknown option with a value", {"--fast=1", "-"}, rx_usage, "unknown option --fast"},
    {"unknown short option", {"-x", "-"}, rx_usage, "unknown option -x"},
    {"an ambiguous prefix", {"--v", "-"}, rx_usage, "ambiguous option --v (--view, --version)"},
    {"dir without value", {"-", "--dir"}, rx_usage, "option --dir needs a value"},
    {"empty dir", {"--dir", "", "-"}, rx_usage, "--dir needs a directory"},
    {"empty dir after =", {"--dir=", "-"}, rx_usage, "--dir needs a directory"},
    {"a value for an option without one", {"--once=yes", "-"}, rx_usage, "option --once takes no value"},
    {"a value for --help", {"--help=all"}, rx_usage, "option --help takes no value"},
    {"gap zero", {"--gap", "0", "-"}, rx_usage, "--gap takes whole seconds"},
    {"gap fraction", {"--gap=1.5", "-"}, rx_usage, "--gap takes whole seconds"},
    {"gap a day", {"--gap", "86400", "-"}, rx_ok, ""},
    {"gap over a day", {"--gap", "86401", "-"}, rx_usage, "--gap takes whole seconds"},
    {"gap negative", {"--gap", "-5", "-"}, rx_usage, "--gap takes whole seconds"},
    {"batch and view", {"--batch", "--view", "-"}, rx_usage, "exclude each other"},
    {"batch twice", {"--batch", "--batch", "-"}, rx_ok, ""},
    {"source after --", {"--", "-"}, rx_usage, "SOURCE is missing"},
    {"orbiplot word that is a file", {"-", "--", "/l", "other.raw"}, rx_usage, "begin with / or -: other.raw"},
    {"orbiplot empty word", {"-", "--", ""}, rx_usage, "begin with / or -"},
    {"orbiplot dash options", {"-", "--", "-b2", "-lmy.log"}, rx_ok, ""},
    // Help and version come before anything after them is looked at.
    {"help", {"--help", "--fast"}, rx_ok, ""},
    {"short help", {"-h"}, rx_ok, ""},
    {"version", {"--version", "tcp:h"}, rx_ok, ""},
    {"an error before help", {"--fast", "--help"}, rx_usage, "unknown option --fast"},
};

TEST(OrbirxCommandLine, Statuses)
{
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.name);
        RxOptions options;
        std::string error;
        int status = parse_command_line(c.words, options, error);
        EXPECT_EQ(c.status, status) << error;
        if (status != rx_ok) {
            EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        }
    }
}

TEST(OrbirxCommandLine, ValuesAndDefaults)
{
    RxOptions options;
    std::string error;
    ASSERT_EQ(rx_ok, parse_command_line({"tcp:localhost:8001"}, options, error));
    EXPECT_EQ(".", options.dir);
    EXPECT_EQ(120u, options.gap_seconds);
    EXPECT_FALSE(options.once);
    EXPECT_EQ(rx_mode_auto, options.mode);
    EXPECT_TRUE(options.orbiplot_args.empty());
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.version);

    // A value after = and as the next word are the same; the SOURCE may stand between
    // options.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--dir", "/srv/passes", "--gap", "7", "--once", "--view", "serial:/dev/ttyS1:1200",
                                   "--", "/l", "/b0", "--"},
          std::vector<std::string>{"--dir=/srv/passes", "serial:/dev/ttyS1:1200", "--gap=7", "--once", "--view", "--",
                                   "/l", "/b0", "--"}}) {
        ASSERT_EQ(rx_ok, parse_command_line(words, options, error)) << error;
        EXPECT_EQ("/srv/passes", options.dir);
        EXPECT_EQ(7u, options.gap_seconds);
        EXPECT_TRUE(options.once);
        EXPECT_EQ(rx_mode_view, options.mode);
        EXPECT_EQ(1200u, options.source.baud);
        // A second "--" is orbiplot's (an unknown option there, with orbiplot's own status).
        EXPECT_EQ((std::vector<std::string>{"/l", "/b0", "--"}), options.orbiplot_args);
    }

    ASSERT_EQ(rx_ok, parse_command_line({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    ASSERT_EQ(rx_ok, parse_command_line({"--version"}, options, error));
    EXPECT_TRUE(options.version);
    EXPECT_FALSE(options.help);
    // "--" ends orbirx's options: a --help after it is orbiplot's.
    ASSERT_EQ(rx_ok, parse_command_line({"-", "--", "--help"}, options, error));
    EXPECT_FALSE(options.help);
    EXPECT_EQ((std::vector<std::string>{"--help"}), options.orbiplot_args);
}

// The batch /b comes after the operator's options, so a /b0 among them cannot turn a
// batch run interactive, and the pass file is the only capture named; the environment
// carries the hand-over of a growing file only.
TEST(OrbirxCommandLine, OrbiplotArgumentsAndEnvironment)
{
    Viewer viewer;
    viewer.options = {"/l", "/b0"};
    viewer.view = false;
    EXPECT_EQ((std::vector<std::string>{"/l", "/b0", "/b", "pass-20261223-175004.raw"}),
              orbiplot_arguments(viewer, "pass-20261223-175004.raw"));
    viewer.view = true;
    EXPECT_EQ((std::vector<std::string>{"/l", "/b0", "pass-20261223-175004.raw"}),
              orbiplot_arguments(viewer, "pass-20261223-175004.raw"));

    // A second run, in the view too, is in batch.
    EXPECT_EQ((std::vector<std::string>{"/l", "/b0", "/b", "pass-20261223-175004.raw"}),
              orbiplot_arguments(viewer, "pass-20261223-175004.raw", true));

    char home[] = "HOME=/root";
    char stale[] = "ORBIPLOT_RECORDING=3:old.raw";
    char lookalike[] = "ORBIPLOT_RECORDINGS=kept";
    char terminal[] = "ORBIPLOT_TERMINAL=ascii";
    char* current[] = {home, stale, lookalike, terminal, nullptr};
    EXPECT_EQ((std::vector<std::string>{"HOME=/root", "ORBIPLOT_RECORDINGS=kept", "ORBIPLOT_TERMINAL=ascii",
                                        "ORBIPLOT_RECORDING=7:pass-x.raw"}),
              orbiplot_environment(current, 7, "pass-x.raw"));
    // A second run reads a finished file: no hand-over. In the background of a terminal
    // orbiplot is told to leave it alone, whatever the variable said.
    EXPECT_EQ((std::vector<std::string>{"HOME=/root", "ORBIPLOT_RECORDINGS=kept", "ORBIPLOT_TERMINAL=off"}),
              orbiplot_environment(current, -1, "pass-x.raw", true));
}

// orbiplot on PATH: relative entries (and the empty one, the current directory) are
// never searched, nor is a directory or a file without execute permission taken. The
// test binary has no orbiplot beside it, so PATH decides.
TEST(OrbirxViewer, OrbiplotOnAbsolutePathEntriesOnly)
{
    char pattern[] = "/tmp/orbirx-path-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::string root = pattern;
    for (const char* folder : {"/rel", "/dir/orbiplot", "/plain", "/good"}) std::filesystem::create_directories(root + folder);
    for (const char* file : {"/rel/orbiplot", "/plain/orbiplot", "/good/orbiplot"}) std::ofstream(root + file) << "#!/bin/sh\n";
    chmod((root + "/rel/orbiplot").c_str(), 0755);
    chmod((root + "/plain/orbiplot").c_str(), 0644);
    chmod((root + "/good/orbiplot").c_str(), 0755);

    const char* saved = getenv("PATH");
    std::string old_path = saved ? saved : "";
    std::string old_dir = std::filesystem::current_path();
    std::filesystem::current_path(root + "/rel");
    setenv("PATH", ("::.:rel:" + root + "/dir:" + root + "/plain:" + root + "/good/:/usr/bin").c_str(), 1);
    // Root passes permission checks, but not a missing execute bit on every class.
    std::string found;
    bool ok = find_orbiplot(found);
    setenv("PATH", (root + "/dir:" + root + "/plain").c_str(), 1);
    std::string none;
    bool found_none = find_orbiplot(none);
    setenv("PATH", old_path.c_str(), 1);
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(root);

    EXPECT_TRUE(ok);
    EXPECT_EQ(root + "/good/orbiplot", found);
    EXPECT_FALSE(found_none) << none;
}

}  // namespace
