// The HTTP client of fetch and submit: Debian's libcurl, one connection kept for the
// requests of a run. HTTPS always verifies the server's certificate against the system's
// CA store; plain http is taken only to a loopback address, so a token or the station's
// frames never cross a network unprotected. Redirects are not followed (a token goes to
// the address it was given for, nowhere else), and no request or header is ever logged:
// messages name the address and what went wrong, never a header.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

enum HttpOutcome {
    http_answered,       // the server answered: `status` holds its code, `body` the whole body
    http_cut,            // the connection broke or the body came cut: worth another try
    http_unreachable,    // no server at the address (refused, unknown host, timed out connecting)
    http_cancelled,      // the caller's cancel flag was set
};

struct HttpAnswer {
    HttpOutcome outcome = http_unreachable;
    long status = 0;               // the HTTP status code when answered
    std::string body;
    std::string link_next;         // the Link header's rel="next" target, "" when none
    int64_t retry_after_s = -1;    // Retry-After in seconds (a date made relative), -1 when none
    std::string error;             // what went wrong, naming the address (no header, no token)
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    bool ready() const { return curl_ != nullptr; }
    // A GET of `url`, with "Authorization: Token TOKEN" when `token` is not empty.
    void get(const std::string& url, const std::string& token, HttpAnswer& answer);
    // A POST of an application/x-www-form-urlencoded body.
    void post_form(const std::string& url, const std::string& body, HttpAnswer& answer);
    // Requests end soon after *flag becomes true (http_cancelled).
    void cancel_on(const std::atomic<bool>* flag) { cancel_ = flag; }
    // The longest a request may take in all (seconds); the default is 120.
    void set_timeout(long seconds) { timeout_s_ = seconds; }

private:
    void perform(const std::string& url, HttpAnswer& answer);
    void* curl_ = nullptr;
    const std::atomic<bool>* cancel_ = nullptr;
    long timeout_s_ = 120;
};

// https://..., or http:// to localhost, 127.0.0.0/8 or [::1]. False with `error` otherwise.
bool url_allowed(const std::string& url, std::string& error);
// Same scheme, host and port: a page's `next` may only lead back to the server asked.
bool same_origin(const std::string& a, const std::string& b);
// The URL with `name=value` added to its query (value percent-encoded).
std::string url_with_query(const std::string& url, const std::string& name, const std::string& value);
// `text` percent-encoded for a form or a query.
std::string url_escape(const std::string& text);
// The rel="next" target of a Link header's value, "" when it names none.
std::string link_next_target(const std::string& value);
// `reference` (a Link target, absolute or relative) made absolute against `base`; "" when
// it cannot be.
std::string resolve_url(const std::string& base, const std::string& reference);
