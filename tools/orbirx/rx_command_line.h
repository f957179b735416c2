// The command line of orbirx and the exit statuses it documents. Parsing is a pure
// function of the words so that every accepted and refused form is tested in-process.
#pragma once
#include <string>
#include <vector>

#include "net/net_station.h"

// Exit statuses of orbirx, one per kind of end (the manual page lists them).
enum RxStatus {
    rx_ok = 0,              // ended normally: --once done, standard input ended, or a signal
    rx_failure = 1,         // a system call the recorder cannot do without failed (poll)
    rx_usage = 2,           // bad option or SOURCE
    rx_source_failed = 3,   // the source cannot be opened at start
    rx_dir_failed = 4,      // DIR cannot be made or written at start, or vanished and cannot be made again
    rx_no_orbiplot = 5,     // no orbiplot beside orbirx or on PATH
};

enum RxSourceKind { rx_source_tcp, rx_source_serial, rx_source_stdin };

// Where the bytes come from.
struct RxSource {
    RxSourceKind kind = rx_source_stdin;
    std::string text;       // SOURCE as given, for messages
    std::string host;       // tcp: the host name or address (brackets of an IPv6 address removed)
    std::string port;       // tcp: the port, 1 to 65535, as digits
    std::string device;     // serial: the device path
    unsigned baud = 9600;   // serial: the line rate
};

enum RxMode { rx_mode_auto, rx_mode_batch, rx_mode_view };

// Everything the command line chooses.
struct RxOptions {
    std::string dir = ".";                   // where the pass files go
    unsigned gap_seconds = 120;              // a pass ends after this long without a byte
    bool once = false;                       // end after the first pass
    RxMode mode = rx_mode_auto;              // view at a terminal, batch otherwise
    RxSource source;                         // SOURCE
    std::vector<std::string> orbiplot_args;  // the words after "--"
    bool help = false;                       // -h, --help: print the usage and end
    bool version = false;                    // --version: print the version and end
    bool json = false;                       // --json: each pass's summary line as JSON
    bool timestamps = false;                 // --timestamps: a timestamp frame before each frame
    bool http = false;                       // --http: serve the web pages
    std::string http_address = "127.0.0.1";  // where they listen (an IPv6 address without brackets)
    std::string http_port;                   // on this port, 1 to 65535, as digits
    StationIdentity station;                 // --station, --position, --norad (or the settings)
    bool submit = false;                     // --submit: every frame posted to the telemetry server
    std::string submit_url;                  // its URL as given ("" for the default)
};

extern const char rx_usage_text[];

// Parses SOURCE. True when it is well formed; otherwise `error` says why.
bool parse_source(const std::string& text, RxSource& source, std::string& error);

// Parses the value of --http, [ADDRESS:]PORT (an IPv6 address in brackets). True when it
// is well formed; otherwise `error` says why.
bool parse_http_address(const std::string& text, RxOptions& options, std::string& error);

// Parses the words after the program name. rx_ok (with `help` or `version` set when one
// of those was asked for first), or rx_usage with a one-line `error`.
int parse_command_line(const std::vector<std::string>& words, RxOptions& options, std::string& error);
