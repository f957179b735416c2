// The run of orbirx fetch (net_fetch.h): windows of time not yet imported, each asked for
// page by page, whole passes handed to orbirx import's run as they become whole.
#include "net_fetch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "import_main.h"
#include "net_fetch_state.h"
#include "net_http.h"
#include "net_page.h"
#include "rx_dir.h"
#include "rx_summary.h"
#include "rx_viewer.h"
#include "shared/json_text.h"
#include "shared/standard_output.h"

namespace {

void say(const std::string& text)
{
    fprintf(stderr, "orbirx fetch: %s\n", text.c_str());
    fflush(stderr);
}

int64_t wall_ms() { return static_cast<int64_t>(time(nullptr)) * 1000; }

void sleep_ms(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

enum Order { order_unknown, order_newest_first, order_oldest_first };

struct Fetch {
    const FetchOptions* options = nullptr;
    std::string base_url;
    std::string token;
    HttpClient client;
    int dir_fd = -1;
    std::vector<Span> spans;     // what DIR holds, as saved
    int64_t asked_at_ms = 0;     // when this run began: the margin counts back from it
    int64_t gap_ms = 0;
    uint64_t frames = 0, pages = 0, faults = 0, passes = 0;
    int import_status = 0;       // the worst of import's runs (by import's order)
    int fetch_status = 0;        // fetch_unreachable or fetch_refused once the asking stopped
    bool stop = false;           // no further window is asked for
};

// Import's order of its statuses: where several apply, the first of this list.
int rank(int status)
{
    static const int order[] = {1, 4, 5, 9, 8, 6, 7};
    for (int i = 0; i < 7; ++i)
        if (order[i] == status) return i;
    return 99;
}

void note_status(int& into, int status)
{
    if (status != 0 && (into == 0 || rank(status) < rank(into))) into = status;
}

// Where asking for this span again begins: at the first pass of `frames` (in time order,
// all imported) whose last frame is within the margin (and a gap) of the time of asking;
// without one, at the margin itself.
int64_t restart_point(const Fetch& f, const std::vector<PageFrame>& frames, Span span)
{
    int64_t recent = f.asked_at_ms - fetch_margin_ms;
    size_t pass_start = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0 && frames[i].time_ms - frames[i - 1].time_ms >= f.gap_ms) pass_start = i;
        bool pass_ends = i + 1 == frames.size() || frames[i + 1].time_ms - frames[i].time_ms >= f.gap_ms;
        if (pass_ends && frames[i].time_ms >= recent - f.gap_ms) return std::min(span.end_ms, frames[pass_start].time_ms);
    }
    return std::min(span.end_ms, std::max(span.first_ms, recent));
}

// Whole passes (in time order) to import's run, through a file in memory of one JSON
// object a line, and the span they fill into the state.
void import_passes(Fetch& f, const std::vector<PageFrame>& frames, Span span)
{
    const FetchOptions& o = *f.options;
    if (!frames.empty()) {
        int fd = memfd_create("orbirx-fetch", MFD_CLOEXEC);
        std::string text;
        for (const PageFrame& frame : frames) {
            text += "{\"timestamp\":" + json_text(format_utc(frame.time_ms)) + ",\"frame\":\"" + frame.frame_hex + "\"";
            if (!frame.observer.empty()) text += ",\"observer\":" + json_text(frame.observer);
            text += "}\n";
        }
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            say(std::string("cannot hold the frames for import: ") + strerror(errno));
            note_status(f.import_status, 1);
            f.stop = true;
            if (fd >= 0) close(fd);
            return;
        }
        ImportOptions io = o.import;
        io.format = format_json;
        io.closing_line = false;
        io.inputs = {"/dev/fd/" + std::to_string(fd)};
        int status = import_run(io);
        close(fd);
        for (size_t i = 0; i < frames.size(); ++i)
            if (i == 0 || frames[i].time_ms - frames[i - 1].time_ms >= f.gap_ms) ++f.passes;
        note_status(f.import_status, status);
        // A pass that could not be written is asked for again next time.
        if (status == 1 || status == 4 || status == 5) {
            f.stop = true;
            return;
        }
    }
    add_span(f.spans, {span.first_ms, restart_point(f, frames, span)});
    std::string error;
    if (!save_spans(f.dir_fd, o.norad, f.spans, error)) say(error + " (the next run asks for these frames again)");
}

enum PageResult { page_taken, page_end, page_failed };

// One page, asked for until it comes whole or the tries are spent.
PageResult ask_page(Fetch& f, const std::string& url, bool counting, int page_number, HttpAnswer& answer, Page& page)
{
    int64_t delay_ms = fetch_first_delay_ms;
    int tries = 0, limited = 0;
    for (;;) {
        f.client.get(url, f.token, answer);
        std::string why;
        if (answer.outcome == http_answered && answer.status == 200) {
            std::string error;
            if (read_page(answer.body, page, error)) return page_taken;
            why = url + ": the page is not whole JSON (" + error + ")";
        } else if (answer.outcome == http_answered && answer.status == 404 && counting && page_number > 1) {
            return page_end;
        } else if (answer.outcome == http_answered && (answer.status == 401 || answer.status == 403)) {
            say(url + ": the server refused the token (HTTP " + std::to_string(answer.status) + ")" +
                (f.token.empty() ? "; none was given: --token-file FILE" : "; check --token-file or the credential orbirx-token"));
            f.fetch_status = fetch_refused;
            return page_failed;
        } else if (answer.outcome == http_answered && answer.status == 429 && ++limited <= fetch_rate_limited_tries) {
            int64_t wait_s = answer.retry_after_s >= 0 ? std::min(answer.retry_after_s, fetch_retry_after_cap_s) : 5;
            say(url + ": too many requests; asking again in " + std::to_string(wait_s) + " s as the server says");
            sleep_ms(wait_s * 1000);
            continue;
        } else if (answer.outcome == http_answered && answer.status >= 500) {
            why = url + ": the server answered HTTP " + std::to_string(answer.status);
        } else if (answer.outcome == http_answered) {
            say(url + ": the server answered HTTP " + std::to_string(answer.status) +
                (answer.status == 404 ? ": no telemetry API at this address" : ""));
            f.fetch_status = fetch_unreachable;
            return page_failed;
        } else {
            why = answer.error;
        }
        // No server at the address is not worth as many tries as one that fails.
        if (++tries >= (answer.outcome == http_unreachable ? 3 : fetch_attempts)) {
            say(why + "; gave up after " + std::to_string(tries) + " tries" +
                (answer.outcome == http_unreachable ? " (is the server there?)" : ""));
            f.fetch_status = fetch_unreachable;
            return page_failed;
        }
        say(why + "; asking again in " + std::to_string(delay_ms) + " ms");
        sleep_ms(delay_ms);
        delay_ms *= 2;
    }
}

// The frames in order of reception time. Pages listed newest first are read from their
// end, as orbirx import reads the database's exports, so frames of the same time keep
// the order they were received in. `pending` holds the frames as the pages gave them.
void reception_order(std::vector<PageFrame>& frames, bool newest_first)
{
    if (newest_first) std::reverse(frames.begin(), frames.end());
    std::stable_sort(frames.begin(), frames.end(), [](const PageFrame& a, const PageFrame& b) { return a.time_ms < b.time_ms; });
}

// Moves the passes of `pending` that no later page can add to out into `whole` (in
// reception order): with pages newest first, those after the earliest gap; oldest
// first, those before the last. The span they fill comes back.
bool take_whole(Fetch& f, std::vector<PageFrame>& pending, Order order, Span window, std::vector<PageFrame>& whole, Span& span)
{
    if (order == order_unknown) return false;
    std::vector<PageFrame> sorted = pending;
    reception_order(sorted, order == order_newest_first);
    size_t cut = 0;
    if (order == order_newest_first) {
        for (size_t i = 1; i < sorted.size() && !cut; ++i)
            if (sorted[i].time_ms - sorted[i - 1].time_ms >= f.gap_ms) cut = i;
        if (!cut) return false;
        whole.assign(sorted.begin() + static_cast<long>(cut), sorted.end());
        span = {whole.front().time_ms, window.end_ms};
        // What stays is kept as the pages list it, newest first.
        pending.assign(sorted.rbegin() + static_cast<long>(sorted.size() - cut), sorted.rend());
        return true;
    }
    for (size_t i = sorted.size(); i-- > 1 && !cut;)
        if (sorted[i].time_ms - sorted[i - 1].time_ms >= f.gap_ms) cut = i;
    if (!cut) return false;
    whole.assign(sorted.begin(), sorted.begin() + static_cast<long>(cut));
    span = {window.first_ms, sorted[cut].time_ms};
    pending.assign(sorted.begin() + static_cast<long>(cut), sorted.end());
    return true;
}

void fetch_window(Fetch& f, Span window)
{
    std::string first_url = url_with_query(f.base_url, "satellite", std::to_string(f.options->norad));
    if (window.first_ms > 0) first_url = url_with_query(first_url, "start", format_utc(window.first_ms));
    first_url = url_with_query(first_url, "end", format_utc(window.end_ms - 1));
    std::string url = first_url;
    std::vector<PageFrame> pending;
    Order order = order_unknown;
    int64_t newest_seen = INT64_MIN, oldest_seen = INT64_MAX;
    bool counting = false;
    Span done_upper = window;  // newest first: the part above what is imported shrinks from the top
    for (int number = 1;; ++number) {
        HttpAnswer answer;
        Page page;
        PageResult result = ask_page(f, url, counting, number, answer, page);
        if (result == page_failed) {
            f.stop = true;
            return;
        }
        if (result == page_end) break;
        ++f.pages;
        for (const std::string& fault : page.faults) say(url + ": " + fault);
        f.faults += page.faults.size();
        if (!page.faults.empty()) note_status(f.import_status, 6);
        int64_t page_first = INT64_MIN, page_last = INT64_MIN;
        for (PageFrame& frame : page.frames) {
            if (frame.time_ms < window.first_ms || frame.time_ms >= window.end_ms) continue;
            if (page_first == INT64_MIN) page_first = frame.time_ms;
            page_last = frame.time_ms;
            ++f.frames;
            pending.push_back(std::move(frame));
        }
        if (page_first != INT64_MIN) {
            // The order of the pages: a page wholly before or after those seen, else none.
            Order seen = order;
            if (newest_seen != INT64_MIN) seen = page_first <= oldest_seen && page_last <= oldest_seen ? order_newest_first
                                                 : page_first >= newest_seen ? order_oldest_first : order_unknown;
            else if (page_first != page_last) seen = page_first > page_last ? order_newest_first : order_oldest_first;
            order = order == order_unknown || order == seen ? seen : order_unknown;
            newest_seen = std::max({newest_seen, page_first, page_last});
            oldest_seen = std::min({oldest_seen, page_first, page_last});
        }
        std::vector<PageFrame> whole;
        Span span;
        if (take_whole(f, pending, order, done_upper, whole, span)) {
            import_passes(f, whole, span);
            if (order == order_newest_first) done_upper.end_ms = span.first_ms;
            else done_upper.first_ms = span.end_ms;
            if (f.stop) return;
        }
        std::string next;
        if (!answer.link_next.empty()) {
            next = resolve_url(url, answer.link_next);
        } else if (page.has_next_field) {
            if (page.next.empty()) break;
            next = resolve_url(url, page.next);
        } else if (page.frames.empty() && page.faults.empty()) {
            break;
        } else {
            counting = true;
            next = url_with_query(first_url, "page", std::to_string(number + 1));
        }
        if (next.empty() || !same_origin(next, f.base_url)) {
            say(url + ": the next page is elsewhere (" + (next.empty() ? answer.link_next + page.next : next) +
                "): not followed, the token goes to " + f.base_url + " alone");
            f.fetch_status = fetch_unreachable;
            f.stop = true;
            return;
        }
        url = next;
    }
    std::vector<PageFrame> rest;
    rest.swap(pending);
    bool newest_first = order == order_newest_first ||
                        (order == order_unknown && !rest.empty() && rest.front().time_ms > rest.back().time_ms);
    reception_order(rest, newest_first);
    import_passes(f, rest, done_upper);
}

}  // namespace

int fetch_run(const FetchOptions& options)
{
    static Fetch f;  // the client keeps its connection for the run
    f.options = &options;
    f.base_url = telemetry_url(options.url);
    f.gap_ms = static_cast<int64_t>(options.import.gap_seconds) * 1000;
    f.asked_at_ms = wall_ms();
    f.frames = f.pages = f.faults = f.passes = 0;
    f.import_status = f.fetch_status = 0;
    f.stop = false;
    std::string error;
    if (!url_allowed(f.base_url, error) || !read_token(options.token_file, f.token, error)) {
        say(error);
        return 2;
    }
    if (!f.client.ready()) {
        say("cannot start the HTTP client");
        return 1;
    }
    bool made = false;
    f.dir_fd = open_or_make_dir(options.import.dir, made);
    if (f.dir_fd < 0) {
        say("cannot write pass files into " + options.import.dir + ": " + strerror(errno));
        return 4;
    }
    std::string orbiplot;
    if (options.import.plot && !find_orbiplot(orbiplot)) {
        say("orbiplot is neither beside orbirx nor on PATH");
        close(f.dir_fd);
        return 5;
    }
    if (!load_spans(f.dir_fd, options.norad, f.spans, error)) {
        say(error);
        close(f.dir_fd);
        return 4;
    }
    int64_t first = options.since_ms != INT64_MIN ? options.since_ms : 0;
    int64_t end = options.until_ms != INT64_MIN ? options.until_ms : f.asked_at_ms + 1000;
    std::vector<Span> windows = uncovered(f.spans, first, end);
    for (const Span& window : windows) {
        if (f.stop) break;
        fetch_window(f, window);
    }
    say(std::to_string(f.frames) + " frame" + (f.frames == 1 ? "" : "s") + " in " + std::to_string(f.pages) + " page" +
        (f.pages == 1 ? "" : "s") + " from " + f.base_url + " (satellite " + std::to_string(options.norad) + ", " +
        (windows.empty() ? std::string("nothing new to ask for") : std::to_string(windows.size()) + " span" + (windows.size() == 1 ? "" : "s") + " asked for") +
        "), " + std::to_string(f.passes) + " pass" + (f.passes == 1 ? "" : "es") + " imported into " + options.import.dir +
        (f.faults ? "; " + std::to_string(f.faults) + " results passed over (told above)" : ""));
    std::fill(f.token.begin(), f.token.end(), '\0');
    f.token.clear();
    close(f.dir_fd);
    int status = 0;
    note_status(status, f.import_status);
    note_status(status, f.fetch_status);
    return status;
}

int fetch_main(const std::vector<std::string>& words)
{
    FetchOptions options;
    std::string error;
    if (parse_fetch_command_line(words, options, error) != 0) {
        fprintf(stderr, "orbirx fetch: %s\nTry 'orbirx fetch --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options.help) return print_standard_output("orbirx fetch", fetch_usage_text) ? 0 : 1;
    return fetch_run(options);
}
