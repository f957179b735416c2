// libcurl behind the client of net_http.h: options set once a request, the headers the
// callers need (Link, Retry-After) taken as they come, and curl's failures sorted into
// what the callers do about them.
#include "net_http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Sends one GET or POST at a time over a curl handle that is kept between requests, and reads the
// URLs and headers that paging needs. get and post_form set the method and headers, then perform
// sets the common options and runs the transfer, during which the callbacks fill the caller's
// HttpAnswer. perform ends by setting an outcome, and `status` has a meaning when that is
// http_answered. The functions on URLs after the class use no client and can be called without
// one.
constexpr size_t body_limit = size_t{64} << 20;  // a page or an answer larger than this is no page

std::once_flag curl_initialized;

// Returning 0 for a chunk that holds bytes makes curl stop with CURLE_WRITE_ERROR, which perform
// reports as an answer over the limit. The size is tested before the append, so the body does not
// grow past the limit.
size_t take_body(char* data, size_t size, size_t count, void* user)
{
    HttpAnswer& answer = *static_cast<HttpAnswer*>(user);
    size_t n = size * count;
    if (answer.body.size() + n > body_limit) return 0;
    answer.body.append(data, n);
    return n;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// curl calls this once for each header line, the status line and the closing blank line included.
// The data has no terminating zero, so the length sets its end, and a result other than n would
// break off the transfer.
size_t take_header(char* data, size_t size, size_t count, void* user)
{
    HttpAnswer& answer = *static_cast<HttpAnswer*>(user);
    size_t n = size * count;
    std::string line(data, n);
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
        // A new status line (after a 100 Continue): the headers before it were not the answer's.
        if (line.rfind("HTTP/", 0) == 0) {
            answer.link_next.clear();
            answer.retry_after_s = -1;
        }
        return n;
    }
    std::string name = line.substr(0, colon);
    // Header names are compared in lower case because HTTP treats them as case-insensitive.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string value = trimmed(line.substr(colon + 1));
    if (name == "link") {
        std::string next = link_next_target(value);
        if (!next.empty()) answer.link_next = next;
    } else if (name == "retry-after") {
        // Fewer than 10 digits means at most 999999999, so stoll cannot throw on overflow. Other
        // values are tried as an HTTP date: one in the past gives 0, and one that cannot be read
        // leaves -1.
        if (!value.empty() && value.size() < 10 && value.find_first_not_of("0123456789") == std::string::npos) {
            answer.retry_after_s = std::stoll(value);
        } else {
            time_t when = curl_getdate(value.c_str(), nullptr);
            if (when > 0) answer.retry_after_s = when > time(nullptr) ? when - time(nullptr) : 0;
        }
    }
    return n;
}

// A result other than 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK, which perform turns into
// http_cancelled. The pointer is null when no flag was set with cancel_on.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* flag = static_cast<const std::atomic<bool>*>(user);
    return flag && flag->load() ? 1 : 0;
}

bool loopback_host(const std::string& host)
{
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    unsigned a, b, c, d;
    char end;
    return sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) == 4 && a == 127 && b < 256 && c < 256 && d < 256;
}

struct UrlParts {
    std::string scheme, host, port;
};

bool split_url(const std::string& url, UrlParts& parts)
{
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    const CURLUPart wanted[] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
    std::string* out[] = {&parts.scheme, &parts.host, &parts.port};
    for (int i = 0; ok && i < 3; ++i) {
        char* value = nullptr;
        CURLUcode code = curl_url_get(handle, wanted[i], &value, i == 2 ? CURLU_DEFAULT_PORT : 0);
        ok = code == CURLUE_OK;
        if (ok) *out[i] = value;
        curl_free(value);
    }
    curl_url_cleanup(handle);
    return ok;
}

}  // namespace

HttpClient::HttpClient()
{
    // curl's global set-up runs once in the process, however many clients are made. If
    // curl_easy_init fails, the handle is null and ready() says so; get and post_form do not test
    // it.
    std::call_once(curl_initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
}

HttpClient::~HttpClient()
{
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpClient::perform(const std::string& url, HttpAnswer& answer)
{
    CURL* curl = static_cast<CURL*>(curl_);
    // The caller may use one HttpAnswer for many requests, so what the last one left is cleared
    // before the callbacks start adding to it.
    answer.body.clear();
    answer.link_next.clear();
    answer.retry_after_s = -1;
    answer.status = 0;
    answer.error.clear();
    char error_text[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s_);
    // Under 1 byte a second for 30 seconds ends the request, so a stalled server is given up
    // before the default limit of 120 seconds for the whole transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "orbirx");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    // Without this, curl does not call the progress function and the cancel flag would go
    // unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel_);
    CURLcode code = curl_easy_perform(curl);
    // CURLE_OK means that an answer came whole, whatever its code: a 404, a 429 or a redirect
    // lands here too, and the caller decides by `status`.
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.outcome = http_answered;
        return;
    }
    std::string why = error_text[0] ? error_text : curl_easy_strerror(code);
    // Part of a body may have arrived before the failure; it is dropped so that no caller reads
    // half a page.
    answer.body.clear();
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        answer.outcome = http_cancelled;
        why = "stopped";
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        answer.outcome = http_unreachable;
        break;
    case CURLE_OPERATION_TIMEDOUT: {
        // A connect time of 0 means the connection was not made, as when the 10 seconds for
        // connecting run out. A stall after connecting has a time above 0 and counts as cut, which
        // is worth another try.
        curl_off_t connect_code = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_code);
        answer.outcome = connect_code == 0 ? http_unreachable : http_cut;
        break;
    }
    // A bad certificate, a failed TLS handshake or an unusable URL is kept apart from http_cut,
    // the outcome that invites another try.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        answer.outcome = http_unreachable;
        break;
    case CURLE_WRITE_ERROR:
        answer.outcome = http_cut;
        why = "the answer is larger than 64 MiB";
        break;
    default:
        answer.outcome = http_cut;
    }
    answer.error = url + ": " + why;
}

void HttpClient::get(const std::string& url, const std::string& token, HttpAnswer& answer)
{
    CURL* curl = static_cast<CURL*>(curl_);
    // The handle may still be set for a POST from an earlier post_form; this puts it back to GET.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    std::string authorization;
    if (!token.empty()) {
        authorization = "Authorization: Token " + token;
        headers = curl_slist_append(headers, authorization.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    perform(url, answer);
    // The handle holds a pointer to the list and does not copy it, so it is cleared before the
    // list is freed. It also keeps this request's Authorization header out of the next one.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // The header's copy is not left in memory that is freed.
    std::fill(authorization.begin(), authorization.end(), '\0');
}

void HttpClient::post_form(const std::string& url, const std::string& body, HttpAnswer& answer)
{
    CURL* curl = static_cast<CURL*>(curl_);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // A header name without a value removes the header that curl would add by itself: a larger
    // body is then sent without first waiting for a 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps the pointer and does not copy the body, so `body` has to live until perform
    // returns; the pointer is cleared afterwards. The size is given separately, so a zero byte
    // would not end the body early.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    perform(url, answer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
}

bool url_allowed(const std::string& url, std::string& error)
{
    UrlParts parts;
    if (!split_url(url, parts) || (parts.scheme != "https" && parts.scheme != "http")) {
        error = url + " is no http:// or https:// address";
        return false;
    }
    if (parts.scheme == "http" && !loopback_host(parts.host)) {
        error = url + ": plain http is taken only to this machine (localhost, 127.0.0.1, [::1]); use https://";
        return false;
    }
    return true;
}

bool same_origin(const std::string& a, const std::string& b)
{
    UrlParts x, y;
    if (!split_url(a, x) || !split_url(b, y)) return false;
    for (char& c : x.host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char& c : y.host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return x.scheme == y.scheme && x.host == y.host && x.port == y.port;
}

std::string url_escape(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, not characters: ':' is 0x3A and becomes %3A, and a two-byte UTF-8 letter
    // becomes two escapes. The unsigned type keeps the index into hex between 0 and 15.
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string url_with_query(const std::string& url, const std::string& name, const std::string& value)
{
    size_t hash = url.find('#');
    std::string base = url.substr(0, hash);
    char joint = base.find('?') == std::string::npos ? '?' : (base.back() == '?' || base.back() == '&' ? '\0' : '&');
    std::string out = base;
    if (joint) out += joint;
    return out + name + "=" + url_escape(value);
}

std::string link_next_target(const std::string& value)
{
    size_t at = 0;
    while (at < value.size()) {
        size_t open = value.find('<', at);
        if (open == std::string::npos) return "";
        size_t close = value.find('>', open);
        if (close == std::string::npos) return "";
        // The comma is looked for after the '>', so commas inside the target itself do not split
        // it.
        size_t end = value.find(",", close);
        // A comma inside a quoted parameter does not end the link; rel values carry none.
        std::string params = value.substr(close + 1, end == std::string::npos ? std::string::npos : end - close - 1);
        // The parameters alone are lowered for comparing; the target is returned from `value` with
        // its case kept.
        std::string lower;
        for (char c : params) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t rel = lower.find("rel=");
        if (rel != std::string::npos) {
            std::string rels = lower.substr(rel + 4);
            if (!rels.empty() && rels[0] == '"') rels = rels.substr(1, rels.find('"', 1) - 1);
            else rels = rels.substr(0, rels.find_first_of("; "));
            // rel may hold several words, and each is compared whole: rel="last next" matches,
            // rel="nextpage" does not. For <u1>; rel="prev", <u2>; rel="next" the first link
            // fails, `at` moves past the comma and u2 is returned.
            size_t pos = 0;
            while (pos <= rels.size()) {
                size_t space = rels.find(' ', pos);
                if (rels.substr(pos, space - pos) == "next") return value.substr(open + 1, close - open - 1);
                if (space == std::string::npos) break;
                pos = space + 1;
            }
        }
        if (end == std::string::npos) return "";
        at = end + 1;
    }
    return "";
}

std::string resolve_url(const std::string& base, const std::string& reference)
{
    CURLU* handle = curl_url();
    if (!handle) return "";
    std::string out;
    char* full = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_URL, &full, 0) == CURLUE_OK)
        out = full;
    curl_free(full);
    curl_url_cleanup(handle);
    return out;
}
