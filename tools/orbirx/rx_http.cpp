// The libmicrohttpd glue of orbirx's web pages (rx_http.h).
#include "rx_http.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <netdb.h>
#include <sys/resource.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one client can hold is its own connections, never everyone's: connections are
// cheap (one epoll set per thread of the pool, no thread per connection), so there are
// many, one address takes at most half of them, a request must come whole within
// RxHttp::request_ms (10 s) of its connection's start (rx_http_guard.h), and a connection silent for
// RxHttp::idle_s (10 s: an answer nobody reads, a kept-alive one) is closed by libmicrohttpd.
constexpr unsigned connection_limit = 2000;  // fewer when the descriptor limit is lower
constexpr unsigned reserved_descriptors = 128;  // for the recorder, orbiplot's runs and the archive's reads
// A request's line, header and arguments together (libmicrohttpd keeps each argument in
// this too, some 75 bytes apiece: about 800 short ones fit; a request of more finds no
// room for its answer either, and the guard closes it at the header time).
constexpr size_t request_memory_bytes = size_t{64} << 10;
constexpr size_t header_limit_bytes = 16384;  // the header's fields, names and values together
constexpr unsigned pool_threads = 4;
// A /status request that names the change it has seen is held until the next one, at most
// this long (well within a proxy's usual minute), and at most this many at once; a page
// past those is answered at once and asks again a quarter second later.
constexpr int64_t hold_ms = 20000;
constexpr size_t held_limit = 256;
// The slow pages are made by two threads of their own, at most this many waiting.
constexpr unsigned page_makers = 2;
constexpr size_t pages_waiting = 64;

// The connections there are descriptors for: the soft limit raised towards the hard one
// as far as connection_limit needs.
unsigned connections_possible()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
    const rlim_t wanted = connection_limit + reserved_descriptors;
    if (limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return connection_limit;
    return limit.rlim_cur > reserved_descriptors + 16 ? unsigned(limit.rlim_cur - reserved_descriptors) : 16;
}

// One request's state, from its first call to its completion.
struct Request {
    bool answered = false;  // its answer is queued; a body, should one come, is thrown away
    bool held = false;      // suspended for the holder; answered with /status when resumed
    bool made = false;      // suspended for a page maker, which left its answer in `reply`
    RxReply reply;
};

void suspend(void* connection)
{
    MHD_suspend_connection(static_cast<MHD_Connection*>(connection));
}

void resume(void* connection)
{
    MHD_resume_connection(static_cast<MHD_Connection*>(connection));
}

MHD_Result send_reply(MHD_Connection* connection, RxReply&& reply)
{
    MHD_Response* response = nullptr;
    if (reply.fd >= 0) {
        int fd = reply.take_fd();
        response = MHD_create_response_from_fd(size_t(reply.size), fd);
        if (!response) close(fd);
    } else {
        const std::string& body = reply.shared ? *reply.shared : reply.text;
        response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.type);
    if (!reply.disposition.empty()) MHD_add_response_header(response, "Content-Disposition", reply.disposition.c_str());
    // The archive's answers carry their validator, and a browser asks again each time
    // (answered 304 while it holds the same); the live page's never stand still.
    if (!reply.etag.empty()) MHD_add_response_header(response, "ETag", reply.etag.c_str());
    MHD_add_response_header(response, "Cache-Control", reply.etag.empty() ? "no-store" : "no-cache");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
                            "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued;
}

// What the header's fields come to: their size, and how many name the host (a request
// with more than one is refused, RFC 9112 3.2: which of them is meant cannot be known).
struct HeaderTally {
    size_t bytes = 0;
    unsigned hosts = 0;
};

MHD_Result add_field(void* tally, MHD_ValueKind, const char* name, const char* value)
{
    auto& sum = *static_cast<HeaderTally*>(tally);
    sum.bytes += strlen(name) + (value ? strlen(value) : 0) + 4;
    if (strcasecmp(name, "Host") == 0) sum.hosts++;
    return MHD_YES;
}

HeaderTally header_tally(MHD_Connection* connection)
{
    HeaderTally tally;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, add_field, &tally);
    return tally;
}

// Holds a /status request that has seen the newest change; false when it is to be
// answered at once.
bool hold_status(RxHttp& http, MHD_Connection* connection, uint64_t seen)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info && live_hold(http.live, connection, info->connect_fd, seen);
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char*, size_t* upload_size, void** request_state)
{
    RxHttp& http = *static_cast<RxHttp*>(cls);
    auto* request = static_cast<Request*>(*request_state);
    if (!request) {
        request = new Request;
        *request_state = request;
    }
    if (request->made) {
        request->made = false;
        return send_reply(connection, std::move(request->reply));
    }
    // A held request let go: answered with what there is now, whatever let it go.
    if (request->held) {
        request->held = false;
        return send_reply(connection, pages_status(http.pages));
    }
    // The first call answers the request as it stands; a body, should one come, is taken
    // and thrown away by the calls after it.
    if (request->answered) {
        *upload_size = 0;
        return MHD_YES;
    }
    request->answered = true;
    // A body may follow only a method that carries one; its time runs on meanwhile.
    const bool more = strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0;
    guard_requested(http.guard, connection, more);
    const HeaderTally header = header_tally(connection);
    if (header.bytes > header_limit_bytes) return send_reply(connection, pages_refusal(431));
    if (header.hosts > 1) return send_reply(connection, pages_refusal(400));
    if (pages_slow(method, url)) {
        RxJob job;
        job.request = connection;
        // The page argument and the validator the browser holds, kept for the maker's thread.
        const char* page = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "page");
        const char* if_none_match = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match");
        job.make = [&http, request, method = std::string(method), url = std::string(url), has_page = page != nullptr,
                    page = std::string(page ? page : ""), has_etag = if_none_match != nullptr,
                    etag = std::string(if_none_match ? if_none_match : "")] {
            request->reply = pages_answer(http.pages, method, url, nullptr, has_page ? page.c_str() : nullptr,
                                          has_etag ? etag.c_str() : nullptr);
            request->made = true;
        };
        job.cancel = [request] {
            request->reply = pages_refusal(503);
            request->made = true;
        };
        if (workers_take(http.workers, std::move(job))) return MHD_YES;
        return send_reply(connection, pages_refusal(503));
    }
    const char* seen = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "seen");
    const char* page = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "page");
    const char* if_none_match = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match");
    RxReply reply = pages_answer(http.pages, method, url, seen, page, if_none_match);
    if (reply.hold) {
        if (hold_status(http, connection, reply.seen)) {
            request->held = true;
            return MHD_YES;
        }
        reply = pages_status(http.pages);
    }
    return send_reply(connection, std::move(reply));
}

void on_completed(void* cls, MHD_Connection* connection, void** request_state, MHD_RequestTerminationCode)
{
    delete static_cast<Request*>(*request_state);
    *request_state = nullptr;
    guard_answered(static_cast<RxHttp*>(cls)->guard, connection);
}

void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    RxGuard& guard = static_cast<RxHttp*>(cls)->guard;
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        guard_closed(guard, connection);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) guard_opened(guard, connection, info->connect_fd);
}

// The path as it came: route_request decodes it, and refuses what must not be decoded.
size_t keep_escaped(void*, MHD_Connection*, char* text)
{
    return strlen(text);
}

}  // namespace

int http_start(RxHttp& http, const std::string& address, const std::string& port, const std::string& dir_path,
               std::string& error)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    std::string where = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + port;
    if (getaddrinfo(address.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "--http " + where + ": not a numeric IPv4 or IPv6 address";
        return -1;
    }
    pages_reset(http.pages, http.live, dir_path);
    http.connection_limit = connections_possible();
    if (guard_start(http.guard, http.request_ms) != 0) {
        freeaddrinfo(found);
        error = "--http " + where + ": cannot serve there: " + strerror(errno);
        return -1;
    }
    workers_start(http.workers, page_makers, pages_waiting, suspend, resume);
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    errno = 0;
    http.daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, on_request, &http, MHD_OPTION_SOCK_ADDR, found->ai_addr,
        MHD_OPTION_CONNECTION_LIMIT, http.connection_limit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        http.connection_limit / 2, MHD_OPTION_CONNECTION_TIMEOUT, http.idle_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        request_memory_bytes, MHD_OPTION_THREAD_POOL_SIZE, pool_threads, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, &http, MHD_OPTION_NOTIFY_CONNECTION, on_connection, &http,
        MHD_OPTION_UNESCAPE_CALLBACK, keep_escaped, nullptr, MHD_OPTION_END);
    freeaddrinfo(found);
    if (!http.daemon) {
        workers_stop(http.workers);
        guard_stop(http.guard);
        error = "--http " + where + ": cannot serve there" + (errno ? std::string(": ") + strerror(errno) : "");
        return -1;
    }
    live_start(http.live, RxHoldHooks{suspend, resume}, held_limit, hold_ms);
    return 0;
}

void http_stop(RxHttp& http)
{
    // The holder lets every held request go first, so the server stops with none suspended.
    live_stop(http.live);
    workers_stop(http.workers);
    if (http.daemon) MHD_stop_daemon(http.daemon);
    http.daemon = nullptr;
    guard_stop(http.guard);
}

int http_port(const RxHttp& http)
{
    if (!http.daemon) return -1;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(http.daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info && info->port ? int(info->port) : -1;
}
