// orbirx [--dir DIR] [--gap SECONDS] [--once] [--json] [--timestamps] [--batch | --view]
// [--http [ADDRESS:]PORT] SOURCE [-- ORBIPLOT-OPTIONS...],
// read with getopt_long as GNU commands read theirs: --dir=DIR or --dir DIR, options
// before or after SOURCE, "--" before orbiplot's words.
#include "rx_command_line.h"
#include "shared/gnu_options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

// The ranges, rates and defaults named here are repeated by hand from the checks below, so a
// change to one needs the other. The list of commands is appended after the last line, which must
// therefore end in a newline.
const char rx_usage_text[] =
    "usage: orbirx [--dir DIR] [--gap SECONDS] [--once] [--json] [--timestamps] [--batch | --view]\n"
    "              [--http [ADDRESS:]PORT] [--station NAME] [--position LAT,LON] [--norad ID]\n"
    "              [--submit [URL]] SOURCE [-- ORBIPLOT-OPTIONS...]\n"
    "       orbirx COMMAND [OPTION...]\n"
    "Records each pass from SOURCE into a capture file of its own and has orbiplot show it.\n"
    "  SOURCE   tcp:HOST:PORT        a KISS-over-TCP server (Dire Wolf: tcp:localhost:8001)\n"
    "           serial:DEVICE[:BAUD] a TNC already in KISS mode (8N1, default 9600)\n"
    "           -                    standard input (socat, nc, a file)\n"
    "  --dir DIR       pass files go into DIR, made if missing (default the current directory)\n"
    "  --gap SECONDS   a pass ends after SECONDS without a byte (1 to 86400, default 120)\n"
    "  --once          end after the first pass\n"
    "  --json          in batch, each pass's summary line as JSON (see orbirx import)\n"
    "  --timestamps    a timestamp frame (gr-satellites' layout) before each frame recorded\n"
    "  --batch         process every pass with orbiplot /b (default without a terminal)\n"
    "  --view          show every pass live in orbiplot (default at a terminal)\n"
    "  --http [ADDRESS:]PORT  serve the pass live and the archive of DIR as web pages\n"
    "                  (read-only; ADDRESS defaults to 127.0.0.1)\n"
    "  --station NAME  the station's name (callsign, optionally -LOCATOR) for its own frames\n"
    "  --position LAT,LON  the station's place in decimal degrees\n"
    "  --norad ID      the satellite's catalogue number\n"
    "  --submit [URL]  post every frame to the network's telemetry server (SiDS), queued in DIR\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "A value follows its option as the next word or after = (--dir=DIR); -- ends the\n"
    "options, and the words after it go to orbiplot.\n"
    "exit status: 0 done or ended by a signal, 1 system failure, 2 bad option or SOURCE,\n"
    "             3 source cannot be opened, 4 DIR cannot be made or written at start,\n"
    "             or made again later, 5 orbiplot not found\n";

namespace {

// Digits only, value in [low, high].
bool parse_number(const std::string& text, unsigned long low, unsigned long high, unsigned long& value)
{
    // Nine digits at most fit an unsigned long of 32 bits, so strtoul cannot overflow. Leading
    // zeros count towards the nine: "0080" gives 80, but ten digits are refused whatever their
    // value.
    if (text.empty() || text.size() > 9) return false;
    // strtoul alone would take leading spaces and a sign, and would turn "-1" into a huge number.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = strtoul(text.c_str(), nullptr, 10);
    // value has been written even when it is out of range, so a caller may use it only after true.
    return value >= low && value <= high;
}

bool supported_baud(unsigned long baud)
{
    static constexpr unsigned long rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    for (unsigned long rate : rates)
        if (rate == baud) return true;
    return false;
}

bool parse_tcp(const std::string& rest, RxSource& source, std::string& error)
{
    // The parts are gathered here and copied into source only once both have passed, so a refusal
    // leaves its kind, host and port untouched.
    std::string host;
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        // The order of the tests matters: npos + 1 wraps to 0, and the character after the bracket
        // may be read only once it is known to exist.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = "tcp:[ADDRESS]:PORT expected";
            return false;
        }
        // For "[::1]:8001" the bracket closes at 4, so the host is the three characters from 1,
        // "::1", and the port starts at 6.
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = "tcp:HOST:PORT expected";
            return false;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        // The split was at the last colon, so one left in the host means a bare IPv6 address.
        // "::1:8001" would give host "::1", but where its address ends is ambiguous, so it is
        // refused.
        if (host.find(':') != std::string::npos) {
            error = "an IPv6 address is written in brackets: tcp:[ADDRESS]:PORT";
            return false;
        }
    }
    unsigned long number = 0;
    // Catches both "tcp::8001" and "tcp:[]:8001", since empty brackets pass the checks above.
    if (host.empty()) {
        error = "the host is missing";
        return false;
    }
    if (!parse_number(port, 1, 65535, number)) {
        error = "the port is not a number from 1 to 65535";
        return false;
    }
    source.kind = rx_source_tcp;
    source.host = host;
    // Written back from the number, so leading zeros are gone: "08001" becomes "8001".
    source.port = std::to_string(number);
    return true;
}

bool parse_serial(const std::string& rest, RxSource& source, std::string& error)
{
    std::string device = rest;
    unsigned long baud = 9600;
    // Device names may hold colons (/dev/serial/by-path/pci-0000:00:14.0-...): only a
    // last part of digits is the rate.
    size_t colon = rest.rfind(':');
    // "/dev/ttyUSB0:19200" gives the rate 19200, while a path ending in ":14.0-usb" stays whole at
    // 9600. After a final colon this is empty, and the colon stays in the device name.
    std::string last = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) {
        device = rest.substr(0, colon);
        // The upper bound is only a loose one for the conversion; supported_baud makes the real
        // choice. 12345 passes the first test and fails the second.
        if (!parse_number(last, 1, 10000000, baud) || !supported_baud(baud)) {
            error = "the rate is not one of 1200 2400 4800 9600 19200 38400 57600 115200 230400";
            return false;
        }
    }
    // Reached with nothing after "serial:", or with a rate alone as in "serial::9600".
    if (device.empty()) {
        error = "the device is missing";
        return false;
    }
    source.kind = rx_source_serial;
    source.device = device;
    source.baud = static_cast<unsigned>(baud);
    return true;
}

}  // namespace

bool parse_http_address(const std::string& text, RxOptions& options, std::string& error)
{
    // Holds when the text is a port alone: "8080" listens on the loopback address only, and any
    // wider reach has to be asked for by naming an address.
    std::string address = "127.0.0.1";
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        // The last test refuses "[]:8080", whose brackets are well formed but hold no address.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':' || close == 1) {
            error = "--http takes [ADDRESS]:PORT for an IPv6 address";
            return false;
        }
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        // ":8080" is refused rather than given the default address, and a colon left in the
        // address means IPv6 without brackets.
        if (address.empty() || address.find(':') != std::string::npos) {
            error = "--http takes [ADDRESS:]PORT, an IPv6 address in brackets";
            return false;
        }
    }
    unsigned long number = 0;
    if (!parse_number(port, 1, 65535, number)) {
        error = "--http: the port is not a number from 1 to 65535";
        return false;
    }
    // The options change only after address and port have both passed. A repeated --http replaces
    // the earlier one.
    options.http = true;
    options.http_address = address;
    options.http_port = std::to_string(number);
    return true;
}

bool parse_source(const std::string& text, RxSource& source, std::string& error)
{
    // Starting from a fresh source keeps no field of an earlier parse; the text is kept as it was
    // typed, even when it is then refused.
    source = RxSource{};
    source.text = text;
    if (text == "-") {
        source.kind = rx_source_stdin;
        return true;
    }
    // rfind from position 0 can match only at the beginning, so this tests the prefix without
    // searching the rest of the text.
    if (text.rfind("tcp:", 0) == 0) return parse_tcp(text.substr(4), source, error);
    if (text.rfind("serial:", 0) == 0) return parse_serial(text.substr(7), source, error);
    error = "SOURCE is tcp:HOST:PORT, serial:DEVICE[:BAUD] or -";
    return false;
}

// Returns rx_ok or rx_usage, with error set for the latter. Words are handled from left to right,
// so --help or --version ends the reading with rx_ok at once: a bad word before it is still an
// error, while one after it, or a missing SOURCE, is not noticed.
int parse_command_line(const std::vector<std::string>& words, RxOptions& options, std::string& error)
{
    options = RxOptions{};
    // Numbering from 256 keeps the long options clear of the character codes getopt_long returns,
    // such as 'h', and of the 1 that marks a plain word.
    enum { opt_dir = 256, opt_gap, opt_once, opt_batch, opt_view, opt_help, opt_version, opt_json, opt_timestamps, opt_http,
           opt_station, opt_position, opt_norad, opt_submit };
    static const option long_options[] = {
        {"dir", required_argument, nullptr, opt_dir},   {"gap", required_argument, nullptr, opt_gap},
        {"once", no_argument, nullptr, opt_once},       {"batch", no_argument, nullptr, opt_batch},
        {"view", no_argument, nullptr, opt_view},       {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version}, {"json", no_argument, nullptr, opt_json},
        {"timestamps", no_argument, nullptr, opt_timestamps},
        {"http", required_argument, nullptr, opt_http}, {"station", required_argument, nullptr, opt_station},
        {"position", required_argument, nullptr, opt_position}, {"norad", required_argument, nullptr, opt_norad},
        {"submit", optional_argument, nullptr, opt_submit}, {nullptr, 0, nullptr, 0},
    };
    GetoptWords line("orbirx", words);
    bool have_source = false;
    bool submit_bare = false;  // the word before was --submit without a value
    // "-" first: every word that is no option comes back in its place (SOURCE among the
    // options), and "--" ends the options with optind just behind it. ':' next: a
    // missing value is told apart from an unknown option.
    for (;;) {
        int c = line.next("-:h", long_options);
        if (c == -1) break;
        // The flag lives for one word only. In "--submit --once URL" the option between clears it,
        // so the URL is then read as a SOURCE and refused.
        bool after_submit = submit_bare;
        submit_bare = false;
        switch (c) {
        case 1:
            // --submit URL: the URL as the next word (a SOURCE never looks like one).
            if (after_submit && (strncmp(optarg, "https://", 8) == 0 || strncmp(optarg, "http://", 7) == 0)) {
                options.submit_url = optarg;
                break;
            }
            if (have_source) {
                error = "one SOURCE only (orbiplot's options follow --)";
                return rx_usage;
            }
            if (!parse_source(optarg, options.source, error)) {
                // The word is put before the reason from parse_source, as in "bad SOURCE
                // tcp:host:0: the port is not a number from 1 to 65535".
                error = std::string("bad SOURCE ") + optarg + ": " + error;
                return rx_usage;
            }
            have_source = true;
            break;
        case 'h':
        case opt_help:
            options.help = true;
            return rx_ok;
        case opt_version:
            options.version = true;
            return rx_ok;
        case opt_dir:
            // An empty value comes from --dir= or from a quoted empty word, which getopt_long
            // accepts as a value.
            if (*optarg == '\0') {
                error = "--dir needs a directory";
                return rx_usage;
            }
            options.dir = optarg;
            break;
        case opt_gap: {
            unsigned long seconds = 0;
            if (!parse_number(optarg, 1, 86400, seconds)) {
                error = "--gap takes whole seconds from 1 to 86400";
                return rx_usage;
            }
            options.gap_seconds = static_cast<unsigned>(seconds);
            break;
        }
        case opt_once:
            options.once = true;
            break;
        case opt_json:
            options.json = true;
            break;
        case opt_timestamps:
            options.timestamps = true;
            break;
        case opt_http:
            if (!parse_http_address(optarg, options, error)) return rx_usage;
            break;
        case opt_station:
            if (!parse_station_name(optarg, options.station.name, error)) return rx_usage;
            break;
        case opt_position:
            if (!parse_position(optarg, options.station, error)) return rx_usage;
            break;
        case opt_norad:
            if (!parse_norad(optarg, options.station.norad, error)) return rx_usage;
            break;
        case opt_submit:
            options.submit = true;
            // An optional argument reaches optarg only when joined by =, so "--submit URL" arrives
            // with optarg null and its URL follows as a plain word.
            if (optarg) options.submit_url = optarg;
            // "--submit=" gives an empty value, not a null one, so the word after it is not taken
            // as the URL.
            submit_bare = optarg == nullptr;
            break;
        case opt_batch:
        case opt_view: {
            RxMode mode = c == opt_batch ? rx_mode_batch : rx_mode_view;
            // Repeating the same option is allowed; only the other one is an error. With neither
            // given the mode stays rx_mode_auto.
            if (options.mode != rx_mode_auto && options.mode != mode) {
                error = "--batch and --view exclude each other";
                return rx_usage;
            }
            options.mode = mode;
            break;
        }
        default:
            error = line.refused(c, long_options);
            return rx_usage;
        }
    }
    // This can be judged only after the loop, since SOURCE may stand after any of the options.
    if (!have_source) {
        error = "SOURCE is missing";
        return rx_usage;
    }
    // orbiplot takes every word that does not begin with '/' or '-' as a capture file to
    // read; only the pass file may be one.
    for (size_t i = size_t(optind) - 1; i < words.size(); ++i) {
        // optind counts the program's name as word 0, which words does not hold, hence the start
        // one lower. Without "--" nothing is left here and the loop does not run.
        const std::string& word = words[i];
        // An empty word has no first character to tell an option by, so it is refused as well.
        if (word.empty() || (word[0] != '/' && word[0] != '-')) {
            error = "orbiplot options after -- begin with / or -: " + word;
            return rx_usage;
        }
        options.orbiplot_args.push_back(word);
    }
    return rx_ok;
}
