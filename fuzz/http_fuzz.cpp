// libFuzzer target: orbirx's web pages, the request router and the server as the program
// runs it. The input is a method choice (its first byte), then the request's path up to a
// newline, then DIR's listing, one name a line. Router checks: a file is only ever served
// under a name of the listing, compared exactly, of the archive's patterns, a single
// segment that is neither hidden nor climbing (also for a pass's page, a spectrum's
// picture, CSV and FITS and an observation's merge, which are only ever of spectrum
// files, or of a pass); nothing but GET and HEAD is answered; a
// path over the limit never is; a refusal names no file; the same request routes the same
// way twice, and the same in two steps (route_path, then route_listed). The path is also
// read as a seen stamp of /status: taken only when it is plain decimal digits of a number
// that fits.
// Server checks: the input is sent to orbirx's server on the loopback (started once, in
// this process, over a DIR of two files, sxtool out of reach) twice: as a request made of
// it (the method and path, the listing's lines as header fields) and as the bytes it is
// (an end of header added).
// The request made is answered with a well-formed status line or closed, never left
// hanging; whatever answers the raw bytes get are well-formed; and the server answers a
// plain request of the live page afterwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "rx_http.h"
#include "rx_http_route.h"

namespace {

void require(bool condition, const char* what)
{
    if (condition) return;
    fprintf(stderr, "http_fuzz: %s\n", what);
    abort();
}

// The server, started on the first input and kept for the fuzzer's whole run.
struct LoopbackServer {
    RxHttp http;
    int port = -1;
};

LoopbackServer& loopback_server()
{
    static LoopbackServer* server = [] {
        setenv("PATH", "/nonexistent", 1);  // no sxtool: the fuzzer starts no process
        char dir[] = "/tmp/orbirx-http-fuzz-XXXXXX";
        require(mkdtemp(dir) != nullptr, "no DIR for the server");
        std::ofstream(std::string(dir) + "/pass-20261223-175004.raw") << "capture";
        std::ofstream(std::string(dir) + "/pass-20261223-175004.sx5") << "spectrum";
        auto* made = new LoopbackServer;
        // A request that never comes whole is cut within a second, not after the program's
        // 10 s; not sooner, or a probe whose connection waits a moment for a busy machine's
        // thread is cut before it is read.
        made->http.request_ms = 1000;
        made->http.idle_s = 1;
        std::string error;
        require(http_start(made->http, "127.0.0.1", "0", dir, error) == 0, "the server does not start");
        made->port = http_port(made->http);
        require(made->port > 0, "the server has no port");
        return made;
    }();
    return *server;
}

// Sends `request` on a new connection, ends the sending side, and gives all that comes
// back until the server closes; false when nothing closed it within `wait_ms`.
bool exchange(int port, std::string_view request, std::string& answer, int wait_ms = 5000)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(fd >= 0, "no socket");
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct timeval limit = {wait_ms / 1000, (wait_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    require(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "the server takes no connection");
    // The server may close before it has read everything: what it did not read is no fault.
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    bool closed = false;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            closed = true;
            break;
        }
        if (n < 0) break;
        if (answer.size() < (size_t{1} << 20)) answer.append(buffer, size_t(n));
    }
    close(fd);
    return closed;
}

// Every answer begins "HTTP/1.x NNN ".
bool well_formed(const std::string& answer)
{
    if (answer.empty()) return true;
    return answer.size() >= 13 && answer.compare(0, 7, "HTTP/1.") == 0 && answer[8] == ' ' && answer[9] >= '1' &&
           answer[9] <= '5' && isdigit(static_cast<unsigned char>(answer[10])) &&
           isdigit(static_cast<unsigned char>(answer[11])) && answer[12] == ' ';
}

void check_server(const char* method, std::string_view path, std::string_view rest, const uint8_t* data, size_t size)
{
    LoopbackServer& server = loopback_server();
    std::string made = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: fuzz\r\n";
    size_t newline = rest.find('\n');
    if (newline != std::string_view::npos) {
        std::string_view fields = rest.substr(newline + 1);
        while (!fields.empty()) {
            size_t end = fields.find('\n');
            made += std::string(fields.substr(0, end)) + "\r\n";
            if (end == std::string_view::npos) break;
            fields.remove_prefix(end + 1);
        }
    }
    made += "\r\n";
    std::string answer;
    require(exchange(server.port, made, answer), "a request neither answered nor closed");
    require(well_formed(answer), "an answer that is no HTTP status line");
    // The bytes as they are, ended as a header ends. Some of them libmicrohttpd neither
    // answers nor closes until the connection's time is up (a NUL before the method):
    // bounded, and not waited for here, at the fuzzer's pace; what does come is checked,
    // and the server must still answer the next client.
    std::string raw(reinterpret_cast<const char*>(data), size);
    raw += "\r\n\r\n";
    std::string raw_answer;
    exchange(server.port, raw, raw_answer, 100);
    require(well_formed(raw_answer), "an answer that is no HTTP status line");
    std::string probe;
    const bool probe_closed = exchange(server.port, "GET / HTTP/1.1\r\nHost: fuzz\r\n\r\n", probe);
    if (!probe_closed || probe.compare(0, 15, "HTTP/1.1 200 OK") != 0)
        fprintf(stderr, "http_fuzz: the probe %s, after %zu bytes: %.80s\n", probe_closed ? "closed" : "not closed",
                probe.size(), probe.c_str());
    require(probe_closed && probe.compare(0, 15, "HTTP/1.1 200 OK") == 0,
            "the live page is not answered after a request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const methods[] = {"GET", "HEAD", "POST", "PUT", "OPTIONS", "get", ""};
    const char* method = methods[data[0] % (sizeof methods / sizeof methods[0])];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t newline = rest.find('\n');
    std::string_view path = rest.substr(0, newline);
    std::vector<std::string> listing = {"pass-20261223-175004.raw", "pass-20261223-175004.sx5",
                                        "pass-20261223-175004.sxf", "pass-20261223-175004+W1AW.sx5"};
    if (newline != std::string_view::npos) {
        std::string_view names = rest.substr(newline + 1);
        while (!names.empty()) {
            size_t end = names.find('\n');
            listing.emplace_back(names.substr(0, end));
            if (end == std::string_view::npos) break;
            names.remove_prefix(end + 1);
        }
    }
    check_server(method, path, rest, data, size);
    RxRoute route = route_request(method, path, listing);
    RxRoute again = route_request(method, path, listing);
    require(route.page == again.page && route.status == again.status && route.name == again.name, "not the same twice");
    RxRoute stepped = route_listed(route_path(method, path), listing);
    require(route.page == stepped.page && route.status == stepped.status && route.name == stepped.name,
            "not the same in two steps");
    uint64_t seen = 0;
    if (status_seen(path, seen)) {
        require(!path.empty() && path.size() <= 20, "a seen stamp of no digits or too many");
        std::string digits = std::to_string(seen);
        std::string_view given = path.substr(path.find_first_not_of('0') == std::string_view::npos
                                                 ? path.size() - 1
                                                 : path.find_first_not_of('0'));
        require(given == digits, "a seen stamp that is not the number given");
    }
    if (route.page == rx_page_refused) {
        require(route.status >= 400 && route.status < 500, "a refusal without a client error status");
        require(route.name.empty(), "a refusal names a file");
        return 0;
    }
    require(route.status == 200, "a page without status 200");
    require(std::string_view(method) == "GET" || std::string_view(method) == "HEAD", "a method other than GET or HEAD");
    require(path.size() <= rx_http_path_limit, "an over-long path answered");
    if (!rx_route_names_file(route.page)) {
        require(route.name.empty(), "a page names a file");
        return 0;
    }
    bool listed = false;
    for (const std::string& name : listing) listed = listed || name == route.name;
    require(listed, "a file that is not in the listing");
    require(archive_file_name(route.name), "a name outside the archive's patterns");
    require(route.name.find('/') == std::string::npos && route.name[0] != '.', "a name that climbs or hides");
    const bool of_spectrum = route.page == rx_page_picture || route.page == rx_page_csv || route.page == rx_page_fits ||
                             route.page == rx_page_merged;
    require(!of_spectrum || spectrum_number(route.name) >= 0, "a picture, CSV, FITS or merge of what is no spectrum file");
    require(route.page != rx_page_pass || (archive_pass_name(route.name) && route.name.find('+') == std::string::npos),
            "a pass page of what is no pass");
    require(route.page == rx_page_merged || route.form.empty(), "a form of what is no merge");
    return 0;
}
