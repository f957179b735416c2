// What is told about each pass on standard output, one line a pass: its file, the frames
// and stations, and the spectra orbiplot assembled with their completeness as orbiplot
// shows it (read back from the spectrum files it saved); with --per-station each
// station's completeness beside the merged one. The same as JSON lines with --json.
// The recorder's --batch can tell its passes with the same lines: summarize_capture_file
// fills the record from a pass file and its spectrum files alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One spectrum file of a capture.
struct SpectrumResult {
    int number = 0;              // spectrum number, 0 to 15
    std::string file;            // the spectrum file's name in DIR
    uint16_t complete_x100 = 0;  // percent complete x 100, as orbiplot's statistics line
    uint16_t present_chunks = 0;
    uint16_t chunk_slots = 0;
    bool set_aside = false;      // another spectrum came first: assembled from the side file
};

// One capture file of a pass (the merged one or a station's).
struct CaptureSummary {
    std::string file;                     // its name in DIR
    std::string state;                    // "written", or "unchanged" (it was there already)
    std::string station;                  // the observer, as received (a station's capture)
    uint64_t frames = 0;                  // data frames in it
    std::vector<SpectrumResult> spectra;  // by number
};

struct PassSummary {
    CaptureSummary merged;                   // the pass's capture
    int64_t first_ms = 0;                    // reception time of its first frame
    int64_t last_ms = 0;                     // and of its last
    uint64_t copies = 0;                     // frames received, copies of one frame each counted
    std::vector<std::string> stations;       // observers, in the order of their first frame
    bool plotted = false;                    // orbiplot ran on the captures
    bool per_station = false;                // per_station is filled
    std::vector<CaptureSummary> per_station_captures;  // in the order of `stations`
};

// The spectrum files <stem>.sx0 ... .sxf that stand in DIR for `capture` (<stem>.raw),
// with their figures; a file that is not a whole spectrum file is left out.
void read_spectra(int dir_fd, const std::string& capture, std::vector<SpectrumResult>& spectra);

// A capture file's data frames and the times of its first and last timestamp frames
// (0 when it has none), for a pass the recorder wrote.
bool summarize_capture_file(int dir_fd, const std::string& capture, PassSummary& summary);

// "pass-20240310-095303.raw: written, 64 frames (192 copies) from 3 stations; spectrum 3
// 100.00 % complete [A 62.50 %, B 50.00 %, C 43.75 %]" (no line end).
std::string format_pass_summary(const PassSummary& summary);
// The same as one JSON object (no line end); the fields are described in docs/network.md.
std::string format_pass_summary_json(const PassSummary& summary);

// "2024-03-10T09:53:03.000Z".
std::string format_utc(int64_t time_ms);
