// orbirx fetch: the frames of a satellite asked of the network's telemetry API page by
// page and imported as orbirx import imports an export (the same pass files, merge,
// summaries and statuses), pass by pass: once the pages have gone past a gap, the passes
// before it are whole and are imported while later pages still come. Pages are followed
// by the Link header's rel="next", else the page's "next" field, else by counting
// page=2, 3 ... until a 404 or an empty page. A 429 waits its Retry-After (at most
// fetch_retry_after_cap_s); a 5xx, a broken connection, a body cut short or damaged are
// asked for again up to fetch_attempts times with growing delays, and no page is taken
// in part. What was imported is kept in DIR (net_fetch_state.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "import_command_line.h"
#include "net_station.h"

inline constexpr int fetch_attempts = 5;                // tries of one page
inline constexpr int64_t fetch_first_delay_ms = 500;    // before the second, doubling after
inline constexpr int64_t fetch_retry_after_cap_s = 120; // a longer Retry-After is waited this long
inline constexpr int fetch_rate_limited_tries = 10;     // 429s for one page before giving up

// Exit statuses of orbirx fetch beside those of orbirx import (0, 1, 2, 4, 5, 6, 7).
enum FetchStatus {
    fetch_unreachable = 8,   // the server is not there, or kept failing: the pages so far are imported
    fetch_refused = 9,       // the server refused the token (401 or 403)
};

struct FetchOptions {
    std::string url;                        // --url ("" the settings' or the network's)
    uint32_t norad = 0;                     // --norad (or ORBIRX_NORAD)
    std::string token_file;                 // --token-file
    int64_t since_ms = INT64_MIN;           // --since (INT64_MIN: from the beginning)
    int64_t until_ms = INT64_MIN;           // --until (INT64_MIN: now)
    // What the pages' passes are imported with, as orbirx import takes them: --dir, --gap,
    // --per-station, --every-copy, --no-plot, --json, the words after --, ORBIRX_STATION.
    ImportOptions import;
    bool help = false;
};

extern const char fetch_usage_text[];

// The words after "fetch". 0, or 2 with a one-line `error`.
int parse_fetch_command_line(const std::vector<std::string>& words, FetchOptions& options, std::string& error);
// The token: --token-file, else the service's credential orbirx-token
// ($CREDENTIALS_DIRECTORY), else none. False with `error` (never holding the token).
bool read_token(const std::string& file, std::string& token, std::string& error);
int fetch_run(const FetchOptions& options);
int fetch_main(const std::vector<std::string>& words);
