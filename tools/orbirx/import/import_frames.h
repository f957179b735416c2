// The frames of one import: every input's image (a file mapped into memory, or the bytes
// read from a pipe or from small frame files), every frame as a place in its image with
// its reception time and observer, and the observers' names. A frame's bytes stay where
// they are in the image until its pass is written; a million frames take 40 MB beside
// the images, and nothing is allocated per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum ImportFormat : uint8_t { format_auto, format_csv, format_json, format_frames, format_kiss, format_pcap, format_hex };

// How a frame's bytes stand in its image.
enum FrameEncoding : uint8_t {
    encoding_raw,   // the AX.25 frame itself (pcap records, frame files)
    encoding_kiss,  // KISS-escaped: C0h as DBh DCh, DBh as DBh DDh
    encoding_hex,   // hex digits, two a byte, blanks allowed between bytes
};

inline constexpr uint32_t frame_max_bytes = 65535;  // longer frames are refused as damage
inline constexpr int64_t time_unknown = INT64_MIN;  // a hex line without a time column, until settled
inline constexpr int64_t time_last_ms = 253402300799999;  // 9999-12-31 23:59:59.999, the last a pass name holds

struct ImportFrame {
    int64_t time_ms;         // reception time, milliseconds since 1970 UTC
    uint64_t hash;           // of the frame's bytes: copies are found by it, then compared
    uint64_t offset;         // where the frame's bytes begin in its image
    uint32_t length;         // bytes it takes in the image (characters, for hex)
    uint32_t observer;       // index into ImportRun::observers
    uint32_t image;          // index into ImportRun::images
    FrameEncoding encoding;  // how to get its bytes back
};

// One input's bytes.
struct ImportImage {
    std::string name;            // the file as given (or "standard input"), for messages
    const uint8_t* mapped = nullptr;  // the file mapped read-only, or null
    size_t size = 0;             // bytes of the mapping or of `owned`
    std::vector<uint8_t> owned;  // bytes read from a pipe, or the frame files of the run
    size_t touched_bytes = 0;    // read since its pages were last handed back
    size_t released_to = 0;      // while it is read: its pages before this offset were handed back
};

// Everything read so far.
struct ImportRun {
    std::vector<ImportImage> images;        // inputs read, mapped or held
    std::vector<ImportFrame> frames;        // every frame, in reading order
    std::vector<std::string> observers;     // names as received (or input-K, observation-N)
    std::unordered_map<std::string, uint32_t> observer_index;  // name -> index
    uint32_t arena = UINT32_MAX;            // the image that collects small frame files
    uint64_t faults = 0;                    // lines, records and files passed over for damage
    FILE* messages = stderr;                // where faults are told; null keeps them in fault_log only
    std::string fault_log;                  // the first faults told (at most 64 KB), for tests
    std::vector<uint8_t> scratch;           // a frame's bytes while it is checked
    int spool_dir_fd = -1;                  // DIR, where pipes are spooled; -1 holds them in memory
    std::string own_station;                // the observer of the recorder's pass files ("" input-K)
};

// Where a reader stands: the input being read and what it has said about it.
struct ImportReader {
    ImportRun* run = nullptr;
    uint32_t image = 0;               // index into run->images
    std::string name;                 // the input's name for messages
    uint32_t default_observer = 0;    // for frames that name none
    int64_t name_time_ms = time_unknown;   // a reception time the file's name gives, if any
    int64_t modified_ms = 0;          // the file's modification time
    unsigned faults_told = 0;         // faults of this input shown so far
    uint64_t faults = 0;              // faults of this input
    size_t first_frame = 0;           // run->frames.size() when the input began
    bool may_be_newest_first = false; // an export of the database, which lists the newest first
};

inline constexpr unsigned faults_told_per_input = 10;

void import_run_reset(ImportRun& run);
// Unmaps the images.
void import_run_release(ImportRun& run);

// The bytes of image `index` and their count.
const uint8_t* image_bytes(const ImportRun& run, uint32_t index);

// A fault of the input: "NAME:WHERE: WHY" (WHERE a line, "byte N", or empty) told on
// run.messages, at most faults_told_per_input times per input; counted always.
void reader_fault(ImportReader& reader, const std::string& where, const std::string& why);
// Ends an input: tells how many faults were not shown, and puts the frames of an export
// listed newest first (the database's CSV and JSON, whose first frame is later than its
// last) back into the order they were received.
void reader_finish(ImportReader& reader);

// The index of the observer `name`, added when new.
uint32_t observer_id(ImportRun& run, std::string_view name);

// Adds a frame after checking its bytes (decodes hex or KISS escapes into run.scratch
// to hash them). "" when added, else why not.
std::string add_frame(ImportReader& reader, int64_t time_ms, uint64_t offset, uint32_t length,
                      FrameEncoding encoding, uint32_t observer);

// Why a reception time cannot be a frame's ("" when it can): before 1970 or past 9999,
// which a pass name (pass-YYYYMMDD-HHMMSS) cannot hold. time_unknown passes.
std::string time_fault(int64_t time_ms);
// 3 when the bytes begin with UTF-8's byte-order mark, else 0.
size_t byte_order_mark(std::span<const uint8_t> bytes);

// Checks a frame of the image at `base` and sets its hash (scratch holds its bytes
// meanwhile). "" when it is whole, else why not.
std::string check_frame(const uint8_t* base, ImportFrame& frame, std::vector<uint8_t>& scratch);

// The frame's bytes: a view into its image for raw frames, else decoded into `buffer`.
// Marks the image's bytes as touched (see image_hand_back).
std::span<const uint8_t> frame_bytes(ImportRun& run, const ImportFrame& frame, std::vector<uint8_t>& buffer);
// Gives a mapped image's pages back to the page cache once 64 MB have been read, so the
// resident memory of a large export stays small; they are read in again when needed.
void image_hand_back(ImportRun& run, uint32_t index, bool now = false);
// The same while a reader goes through the image from its start: the pages before
// `offset` are handed back once 64 MB of them have been read.
void image_read_to(ImportRun& run, uint32_t index, size_t offset);

// --- Text helpers shared by the readers ---

// Parses a UTC time at `text`: YYYY-MM-DD, then T or a blank, then HH:MM:SS (or, with
// `dashed`, HH-MM-SS as in frame file names), optional fraction of a second, optional Z
// or offset (+HH:MM, -HHMM). The number of characters taken, 0 when it does not parse.
size_t parse_utc(std::string_view text, int64_t& time_ms, bool dashed = false);
// Milliseconds since 1970 of a civil UTC date and time (no checks).
int64_t utc_ms(int year, int month, int day, int hour, int minute, int second);

// Hex digits to bytes, blanks (space, tab) allowed between two bytes. Returns "" and the
// bytes in `out`, else a reason, with the offset of the fault in `at`.
std::string decode_hex(std::string_view text, std::vector<uint8_t>& out, size_t& at);
// KISS escapes undone.
void kiss_unescape(std::span<const uint8_t> escaped, std::vector<uint8_t>& out);

// The hash copies are found by: that of the bytes written as lower-case hex.
uint64_t frame_hash(std::span<const uint8_t> bytes);
// The same from hex text without blanks, upper or lower case, which is checked meanwhile:
// false (and nothing set) when it is not an even number of hex digits.
bool hex_text_hash(std::string_view text, uint64_t& hash);
