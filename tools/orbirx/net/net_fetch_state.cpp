// The state file of orbirx fetch (net_fetch_state.h).
#include "net_fetch_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps the list of imported time spans, one state file for each satellite, and does the
// arithmetic on it. load_spans passes what it reads through add_span, which leaves the list sorted
// and without overlaps; uncovered relies on that order to find the gaps in one pass. save_spans
// writes a temporary file and renames it over the old one.
std::string state_name(uint32_t norad) { return ".orbirx-fetch-" + std::to_string(norad) + ".state"; }

}  // namespace

bool load_spans(int dir_fd, uint32_t norad, std::vector<Span>& spans, std::string& error)
{
    spans.clear();
    int fd = openat(dir_fd, state_name(norad).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No file yet is the normal state of a first run and gives an empty list.
        if (errno == ENOENT) return true;
        error = "cannot read " + state_name(norad) + ": " + strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20)) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        long long first = 0, last = 0;
        // `rest` catches anything after the second number: "covered 1000 2000 x" converts three
        // items instead of two and is passed over.
        char rest = 0;
        // Lines of another form (a comment, a damaged line) are passed over: at worst
        // their span is asked for again.
        if (sscanf(line.c_str(), "covered %lld %lld%c", &first, &last, &rest) == 2 && first < last) add_span(spans, {first, last});
    }
    return true;
}

bool save_spans(int dir_fd, uint32_t norad, const std::vector<Span>& spans, std::string& error)
{
    std::string name = state_name(norad);
    std::string temp = name + ".new";
    std::string text = "# orbirx fetch: reception times whose passes are imported (milliseconds since 1970 UTC)\n";
    for (const Span& span : spans) text += "covered " + std::to_string(span.first_ms) + " " + std::to_string(span.end_ms) + "\n";
    // A temporary file left by an interrupted run is truncated and used again. The fsync comes
    // before the rename, so the final name does not point to data that is not yet on disk.
    int fd = openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // close may change errno, and the message below needs the earlier one.
    int saved = errno;
    if (fd >= 0) close(fd);
    if (ok) ok = renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) == 0;
    else errno = saved;
    if (!ok) {
        error = "cannot write " + name + ": " + strerror(errno);
        unlinkat(dir_fd, temp.c_str(), 0);
        return false;
    }
    fsync(dir_fd);
    return true;
}

void add_span(std::vector<Span>& spans, Span span)
{
    if (span.first_ms >= span.end_ms) return;
    spans.push_back(span);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first_ms < b.first_ms; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        // Touching spans join, as the end is exclusive: [0,100) and [100,200) become [0,200).
        if (!merged.empty() && s.first_ms <= merged.back().end_ms)
            merged.back().end_ms = std::max(merged.back().end_ms, s.end_ms);
        else
            merged.push_back(s);
    }
    spans = merged;
}

// `at` is the start of what is still open. With spans [10,20) and [30,40) and the window [15,50),
// it moves to 20, yields [20,30), moves to 40 and yields [40,50).
std::vector<Span> uncovered(const std::vector<Span>& spans, int64_t first_ms, int64_t end_ms)
{
    std::vector<Span> parts;
    int64_t at = first_ms;
    for (const Span& s : spans) {
        if (s.end_ms <= at) continue;
        if (s.first_ms >= end_ms) break;
        if (s.first_ms > at) parts.push_back({at, s.first_ms});
        at = std::max(at, s.end_ms);
    }
    if (at < end_ms) parts.push_back({at, end_ms});
    return parts;
}
