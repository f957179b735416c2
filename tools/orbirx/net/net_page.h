// The reader of one page of the telemetry API's answer: JSON, either an array of results
// or an object {"count": ..., "next": URL or null, "results": [...]}; each result an
// object with "timestamp" (ISO 8601), "frame" (hex) and usually "observer". The whole
// page is checked before anything of it is taken, so a page cut short or damaged is
// never imported in part: it is asked for again. A result without a good time or frame
// is a fault of that result alone.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PageFrame {
    int64_t time_ms = 0;
    std::string frame_hex;   // upper case, checked
    std::string observer;    // as received ("" when none)
};

struct Page {
    bool object = false;            // an object (with "results"), not a bare array
    bool has_next_field = false;    // the object has a "next" field (null or not)
    std::string next;               // its URL ("" for null)
    std::vector<PageFrame> frames;  // in the order of the page
    std::vector<std::string> faults;  // "result 3: no timestamp", one a result passed over
};

// Reads `text`. False (with `error`) when it is no whole JSON page of results.
bool read_page(std::string_view text, Page& page, std::string& error);
