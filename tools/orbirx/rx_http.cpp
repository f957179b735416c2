// The libmicrohttpd glue of orbirx's web pages (rx_http.h).
#include "rx_http.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned connection_limit = 16;
constexpr unsigned connection_timeout_s = 15;
constexpr size_t request_memory_bytes = 16384;  // a request's header and line together
constexpr unsigned pool_threads = 4;
// A /status request that names the change it has seen is held until the next one, at most
// this long (well within a proxy's usual minute), and at most this many at once: the other
// connections stay free for the pictures and the archive.
constexpr int64_t hold_ms = 20000;
constexpr size_t held_limit = connection_limit - pool_threads;

// One request's state, from its first call to its completion.
struct Request {
    bool answered = false;  // its answer is queued; a body, should one come, is thrown away
    bool held = false;      // suspended for the holder; answered with /status when resumed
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
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
                            "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued;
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
    const char* seen = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "seen");
    RxReply reply = pages_answer(http.pages, method, url, seen);
    if (reply.hold) {
        if (hold_status(http, connection, reply.seen)) {
            request->held = true;
            return MHD_YES;
        }
        reply = pages_status(http.pages);
    }
    return send_reply(connection, std::move(reply));
}

void on_completed(void*, MHD_Connection*, void** request_state, MHD_RequestTerminationCode)
{
    delete static_cast<Request*>(*request_state);
    *request_state = nullptr;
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
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME;
    if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    errno = 0;
    http.daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, on_request, &http, MHD_OPTION_SOCK_ADDR, found->ai_addr,
        MHD_OPTION_CONNECTION_LIMIT, connection_limit, MHD_OPTION_CONNECTION_TIMEOUT, connection_timeout_s,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, request_memory_bytes, MHD_OPTION_THREAD_POOL_SIZE, pool_threads,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr, MHD_OPTION_UNESCAPE_CALLBACK, keep_escaped, nullptr,
        MHD_OPTION_END);
    freeaddrinfo(found);
    if (!http.daemon) {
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
    if (http.daemon) MHD_stop_daemon(http.daemon);
    http.daemon = nullptr;
}
