// What orbirx fetch has already imported for a satellite, in DIR/.orbirx-fetch-NORAD.state:
// spans of reception time, `covered FIRST_MS END_MS` a line, within which every pass was
// imported. A span ends where asking again is needed: a margin (fetch_margin_ms) before
// the time it was asked, at the start of a pass, so frames that stations upload late are
// asked for again, and a pass is always asked for whole. A run asks only for the parts
// of its window that no span covers, so a nightly run asks for one day, and a run that was
// interrupted asks again for what it did not get. The file holds no address and no token.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int64_t fetch_margin_ms = int64_t{24} * 3600 * 1000;

struct Span {
    int64_t first_ms;
    int64_t end_ms;   // exclusive
};

// The spans of `norad` in DIR (none when there is no file). False with `error` when the
// file is there but cannot be read.
bool load_spans(int dir_fd, uint32_t norad, std::vector<Span>& spans, std::string& error);
// Writes the spans, whole or not at all (a new file renamed over the old one).
bool save_spans(int dir_fd, uint32_t norad, const std::vector<Span>& spans, std::string& error);
// Adds a span and merges those that touch or overlap.
void add_span(std::vector<Span>& spans, Span span);
// The parts of [first_ms, end_ms) that no span covers, in order.
std::vector<Span> uncovered(const std::vector<Span>& spans, int64_t first_ms, int64_t end_ms);
