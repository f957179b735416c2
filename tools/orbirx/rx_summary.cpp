/*
 * Builds the record of a pass from the files in DIR, and turns such a record into a line of text
 * or a JSON object. summarize_capture_file goes through the capture once, the frame counter
 * telling what each byte is, and then has read_spectra look up the spectrum files that share the
 * capture's stem. The two formatters only read a PassSummary, so a record filled elsewhere prints
 * in the same way. Files are named relative to a directory descriptor, and a symbolic link in the
 * last place is not followed.
 */
#include "rx_summary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/kiss_encode.h"
#include "format/spectrum_read.h"
#include "rx_frame_count.h"
#include "shared/json_text.h"

namespace {

// Cuts an extension of at most three characters after the dot: "a.raw" gives "a", while "a.data"
// stays whole. A dot with a slash somewhere after it belongs to a folder's name and cuts nothing.
std::string stem_of(const std::string& capture)
{
    size_t dot = capture.rfind('.');
    return dot != std::string::npos && capture.size() - dot <= 4 && capture.find('/', dot) == std::string::npos
               ? capture.substr(0, dot)
               : capture;
}

// Looks at the entry itself, so a symbolic link counts even when its target is gone.
bool exists(int dir_fd, const std::string& name)
{
    struct stat info;
    return fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The figures of the spectrum file `name` as orbiplot works them out; a link is not followed.
bool read_spectrum_figures(int dir_fd, const std::string& name, SpectrumFigures& figures)
{
    SpectrumRead read;
    if (read_spectrum_file(dir_fd, name.c_str(), spectrum_read_no_follow, &read) != spectrum_read_ok) return false;
    figures = read.figures;
    return true;
}

// Works in whole numbers, so nothing is rounded: 6250 gives "62.50" and 5 gives "0.05".
std::string percent(uint16_t x100)
{
    char text[16];
    snprintf(text, sizeof text, "%u.%02u", x100 / 100u, x100 % 100u);
    return text;
}

// The pointer leads into capture.spectra and holds only while that vector is left unchanged. Null
// when there is no spectrum of this number.
const SpectrumResult* spectrum_of(const CaptureSummary& capture, int number)
{
    for (const SpectrumResult& s : capture.spectra)
        if (s.number == number) return &s;
    return nullptr;
}

// Takes what stands between the first plus and the last dot: "pass+A.raw" gives "A". A name
// without the two in that order is given whole.
std::string station_label(const CaptureSummary& capture)
{
    size_t plus = capture.file.find('+');
    size_t dot = capture.file.rfind('.');
    if (plus == std::string::npos || dot == std::string::npos || dot < plus) return capture.file;
    return capture.file.substr(plus + 1, dot - plus - 1);
}

std::string spectra_json(const std::vector<SpectrumResult>& spectra)
{
    std::string out = "[";
    for (const SpectrumResult& s : spectra) {
        // More than the opening bracket means that an object stands before this one.
        if (out.size() > 1) out += ",";
        out += "{\"number\":" + std::to_string(s.number) + ",\"file\":" + json_text(s.file) +
               ",\"complete\":" + percent(s.complete_x100) + ",\"present_chunks\":" + std::to_string(s.present_chunks) +
               ",\"chunk_slots\":" + std::to_string(s.chunk_slots) + ",\"set_aside\":" + (s.set_aside ? "true" : "false") +
               "}";
    }
    return out + "]";
}

}  // namespace

void read_spectra(int dir_fd, const std::string& capture, std::vector<SpectrumResult>& spectra)
{
    spectra.clear();
    std::string stem = stem_of(capture);
    static const char digits[] = "0123456789abcdef";
    // The number is the hexadecimal digit that ends the name, so spectrum 10 is looked for in
    // ".sxa". Counting upwards leaves the results sorted by number, and one that cannot be read
    // leaves a gap without ending the search.
    for (int n = 0; n < 16; ++n) {
        std::string name = stem + ".sx" + digits[n];
        SpectrumFigures figures{};
        if (!read_spectrum_figures(dir_fd, name, figures)) continue;
        SpectrumResult result;
        result.number = n;
        result.file = name;
        result.complete_x100 = figures.complete_x100;
        result.present_chunks = figures.present_chunks;
        result.chunk_slots = figures.slot_count;
        // The presence of the side file alone decides this; its content is not read.
        result.set_aside = exists(dir_fd, stem + ".sp" + digits[n]);
        spectra.push_back(result);
    }
}

bool summarize_capture_file(int dir_fd, const std::string& capture, PassSummary& summary)
{
    summary = PassSummary{};
    summary.merged.file = capture;
    // O_NONBLOCK keeps the open from hanging when the name turns out to be a FIFO without a
    // writer.
    int fd = openat(dir_fd, capture.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Static, so it is shared by all calls: two threads must not be in this function at once.
    static uint8_t buffer[65536];
    RxFrameCount count;
    bool stamp = false;  // inside a timestamp frame
    uint8_t stamp_bytes[8];
    int stamp_length = 0;
    bool escape = false;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t b = buffer[i];
            RxFrameByte kind = frame_count_byte(count, b);
            if (kind == rx_byte_fend) {
                // Only a body of exactly eight bytes, counted after unescaping, is a time. It is
                // read with the highest byte first: six zeros, then 01 and 00, give 256 ms. A zero
                // time leaves first_ms open for the next timestamp.
                if (stamp && stamp_length == 8) {
                    uint64_t ms = 0;
                    for (uint8_t s : stamp_bytes) ms = ms << 8 | s;
                    if (summary.first_ms == 0) summary.first_ms = static_cast<int64_t>(ms);
                    summary.last_ms = static_cast<int64_t>(ms);
                }
                stamp = false;
                continue;
            }
            if (kind == rx_byte_command) {
                // In KISS the low four bits of this byte are the command and the high four the
                // port, so a timestamp is recognised on any port.
                stamp = (b & 0x0F) == 0x09;
                stamp_length = 0;
                escape = false;
                continue;
            }
            if (kind != rx_byte_body || !stamp) continue;
            if (escape) {
                // FEND and FESC cannot stand in a KISS body as they are; FESC TFEND and FESC TFESC
                // stand for them. The flag lives outside the read loop, so a pair split between
                // two buffers is still joined.
                b = b == TFEND ? FEND : b == TFESC ? FESC : b;
                escape = false;
            } else if (b == FESC) {
                escape = true;
                continue;
            }
            // Bytes after the eighth are counted but not stored, so a longer body stays within the
            // array and fails the length test at its closing FEND.
            if (stamp_length < 8) stamp_bytes[stamp_length] = b;
            stamp_length += 1;
        }
    }
    const uint64_t frames = count.frames;
    close(fd);
    summary.merged.frames = frames;
    summary.copies = frames;
    summary.merged.state = "written";
    read_spectra(dir_fd, capture, summary.merged.spectra);
    // Set without knowing of any run, so that a capture without spectra reads "no spectrum" and
    // not "not plotted".
    summary.plotted = true;
    // After a read error the record is filled all the same, but false tells that its count covers
    // only the part that was read.
    return n == 0;
}

std::string format_utc(int64_t time_ms)
{
    // Division in C++ cuts toward zero, so times before 1970 are moved down a day: -1 ms gives day
    // -1 and rest 86399999, which prints as 1969-12-31T23:59:59.999Z.
    int64_t days = time_ms / 86400000 - (time_ms % 86400000 < 0 ? 1 : 0);
    int64_t rest = time_ms % 86400000 + (time_ms % 86400000 < 0 ? 86400000 : 0);
    // Civil date from days since 1970-01-01.
    int64_t z = days + 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1 January.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 of the shifted year is March, so 10 and 11 are January and February, which belong to
    // the next calendar year: 369 + 1600 + 1 = 1970.
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
             static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600000),
             static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
             static_cast<long long>(rest % 1000));
    return text;
}

std::string format_pass_summary(const PassSummary& summary)
{
    const CaptureSummary& merged = summary.merged;
    std::string line = merged.file + ": " + merged.state + ", " + std::to_string(merged.frames) + " frame" +
                       (merged.frames == 1 ? "" : "s");
    // The copies are told only where they say more than the frame count.
    if (summary.copies != merged.frames) line += " (" + std::to_string(summary.copies) + " copies)";
    if (!summary.stations.empty())
        line += " from " + std::to_string(summary.stations.size()) + " station" + (summary.stations.size() == 1 ? "" : "s");
    if (merged.spectra.empty()) return line + (summary.plotted ? "; no spectrum" : "; not plotted");
    for (const SpectrumResult& s : merged.spectra) {
        line += "; spectrum " + std::to_string(s.number) + (s.set_aside ? " (set aside)" : "") + " " +
                percent(s.complete_x100) + " % complete";
        if (!summary.per_station) continue;
        line += " [";
        for (size_t i = 0; i < summary.per_station_captures.size(); ++i) {
            const CaptureSummary& station = summary.per_station_captures[i];
            // A station may lack a spectrum that the merged capture has; it is then listed with
            // "none", so each station keeps its place.
            const SpectrumResult* own = spectrum_of(station, s.number);
            line += (i ? ", " : "") + station_label(station) + " " + (own ? percent(own->complete_x100) + " %" : "none");
        }
        line += "]";
    }
    return line;
}

std::string format_pass_summary_json(const PassSummary& summary)
{
    const CaptureSummary& merged = summary.merged;
    const bool known_times = summary.first_ms != 0 || summary.last_ms != 0;
    std::string out = "{\"pass\":" + json_text(merged.file) + ",\"state\":" + json_text(merged.state) +
                      // A capture without timestamp frames (the recorder's, by default) tells no times.
                      ",\"first\":" + (known_times ? json_text(format_utc(summary.first_ms)) : std::string("null")) +
                      ",\"last\":" + (known_times ? json_text(format_utc(summary.last_ms)) : std::string("null")) +
                      ",\"frames\":" + std::to_string(merged.frames) + ",\"copies\":" + std::to_string(summary.copies) +
                      ",\"stations\":[";
    for (size_t i = 0; i < summary.stations.size(); ++i) {
        if (i) out += ',';
        out += json_text(summary.stations[i]);
    }
    out += "],\"plotted\":";
    out += summary.plotted ? "true" : "false";
    out += ",\"spectra\":" + spectra_json(merged.spectra);
    // The key is left out altogether without per-station captures, where the other keys are
    // written even when empty or null.
    if (summary.per_station) {
        out += ",\"per_station\":[";
        for (size_t i = 0; i < summary.per_station_captures.size(); ++i) {
            const CaptureSummary& station = summary.per_station_captures[i];
            out += std::string(i ? "," : "") + "{\"station\":" + json_text(station.station) +
                   ",\"pass\":" + json_text(station.file) + ",\"state\":" + json_text(station.state) +
                   ",\"frames\":" + std::to_string(station.frames) + ",\"spectra\":" + spectra_json(station.spectra) + "}";
        }
        out += "]";
    }
    return out + "}";
}
