// The binary forms: KISS files (gr-satellites' with a timestamp frame before each data
// frame, and the recorder's own pass files), pcap and pcapng captures of AX.25, and the
// network stations' frame files; and the detection of every form by its first bytes.
#include <cstring>

#include "format/kiss_encode.h"
#include "import_readers.h"

namespace {

// Both capture readers refuse link types other than these two before calling add_packet, which
// relies on it: there, whatever is not 202 is handled as a bare frame.
constexpr uint32_t linktype_ax25 = 3;
constexpr uint32_t linktype_ax25_kiss = 202;

std::string byte_at(uint64_t offset) { return "byte " + std::to_string(offset); }

// The caller makes sure that four bytes can be read. Each byte is widened before its shift, since
// a byte of 0x80 or more shifted by 24 as a plain int would run into the sign bit. The bytes 00 00
// 00 CA give 202 with `big` set and 0xCA000000 without.
uint32_t get32(const uint8_t* p, bool big)
{
    return big ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3]
               : static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

uint16_t get16(const uint8_t* p, bool big)
{
    return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

// AX.25 sends address characters shifted left by one with the low bit clear, so 0x82 stands for
// 'A' (0x41) and 0x40 for the padding space. Lower case is not accepted.
bool address_character(uint8_t b)
{
    if (b & 1) return false;
    uint8_t c = b >> 1;
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// A packet of a pcap or pcapng capture: a KISS command byte and the frame (202), or the
// frame alone (3).
void add_packet(ImportReader& reader, uint32_t linktype, uint64_t offset, uint32_t length, int64_t time_ms,
                uint64_t record_at)
{
    const uint8_t* bytes = image_bytes(*reader.run, reader.image);
    if (linktype == linktype_ax25_kiss) {
        // The low four bits of a KISS command byte are the command and the high four the port, so
        // 0x10 is data too, on port 1. Other commands are passed over without a message. The
        // length is tested first because an empty packet has no command byte to look at.
        if (length == 0 || (bytes[offset] & 0x0F) != 0) return;  // not a data frame
        offset += 1;
        length -= 1;
    }
    // The packet's length already marks where the frame ends, so even the KISS link type is handed
    // on as raw, with no escapes to undo. A refusal is reported at the start of the record, not at
    // the frame inside it.
    std::string why = add_frame(reader, time_ms, offset, length, encoding_raw, reader.default_observer);
    if (!why.empty()) reader_fault(reader, byte_at(record_at), why);
}

std::string linktype_fault(uint32_t linktype)
{
    return "link type " + std::to_string(linktype) + " is neither AX.25 KISS (202) nor AX.25 (3)";
}

// Needs at least four bytes for the magic number, which read_pcap checks before calling.
void read_classic_pcap(ImportReader& reader, const uint8_t* bytes, size_t size)
{
    uint32_t magic = get32(bytes, false);
    // The magic is read as little-endian whatever the file's order, so a big-endian file shows it
    // reversed: the bytes A1 B2 C3 D4 come out as 0xD4C3B2A1.
    bool big = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
    bool nanoseconds = magic == 0xA1B23C4D || magic == 0x4D3CB2A1;
    if (size < 24) {
        reader_fault(reader, byte_at(size), "the file header is cut off");
        return;
    }
    // Only the low 16 bits of this field are the link type; the high bits can carry other
    // information about the link.
    uint32_t linktype = get32(bytes + 20, big) & 0xFFFF;
    if (linktype != linktype_ax25 && linktype != linktype_ax25_kiss) {
        reader_fault(reader, byte_at(20), linktype_fault(linktype));
        return;
    }
    uint64_t at = 24;
    while (at < size) {
        if (size - at < 16) {
            reader_fault(reader, byte_at(at), "a record header cut off");
            return;
        }
        uint32_t seconds = get32(bytes + at, big);
        uint32_t fraction = get32(bytes + at + 4, big);
        uint32_t captured = get32(bytes + at + 8, big);
        uint32_t original = get32(bytes + at + 12, big);
        // The check above leaves at least 16 bytes, so the subtraction cannot wrap. With 100 bytes
        // left, a record may hold up to 84; one of 90 ends the reading, as no further record can
        // follow it.
        if (captured > size - at - 16) {
            reader_fault(reader, byte_at(at), "a record of " + std::to_string(captured) + " bytes cut off after " +
                                                  std::to_string(size - at - 16));
            return;
        }
        // Seconds are widened before the multiplication, which would not fit 32 bits. In a
        // microsecond file 1700000000 s and a fraction of 250000 give 1700000000250 ms; in a
        // nanosecond file the same 250 ms is a fraction of 250000000.
        int64_t time_ms = static_cast<int64_t>(seconds) * 1000 + (nanoseconds ? fraction / 1000000 : fraction / 1000);
        // A shortened frame is told and left out, but its record length still holds, so reading
        // goes on with the next record.
        if (captured < original) {
            reader_fault(reader, byte_at(at), "a frame captured only in part (" + std::to_string(captured) + " of " +
                                                  std::to_string(original) + " bytes)");
        } else {
            add_packet(reader, linktype, at + 16, captured, time_ms, at);
        }
        at += 16 + static_cast<uint64_t>(captured);
        image_read_to(*reader.run, reader.image, at);
    }
}

// An interface of a pcapng section.
struct Interface {
    uint32_t linktype;
    uint64_t units_per_second;  // of its timestamps (if_tsresol, default microseconds)
    int64_t offset_seconds;     // if_tsoffset
    bool told;                  // its link type fault was told
};

int64_t pcapng_time_ms(const Interface& interface, uint64_t stamp)
{
    // Unsigned arithmetic: a nonsense stamp gives a nonsense time, never an overflow.
    uint64_t units = interface.units_per_second;
    // Whole seconds and the remainder are scaled apart, because a present-day nanosecond stamp
    // (about 1.7e18) times 1000 would not fit 64 bits. At 1000000 units, 1700000000250000 splits
    // into 1700000000 s and 250000, giving 1700000000250 ms. A negative offset works through
    // wrap-around. The units must not be zero; the default and interface_options both keep to
    // that.
    uint64_t ms = (stamp / units + static_cast<uint64_t>(interface.offset_seconds)) * 1000 + stamp % units * 1000 / units;
    return static_cast<int64_t>(ms);
}

// Walks the options that follow an interface's fixed fields. An end option, or one that would run
// past the block, stops the walk without a fault; what was set before it stays, and the rest keeps
// its defaults.
void interface_options(Interface& interface, const uint8_t* options, size_t size, bool big)
{
    size_t at = 0;
    while (at + 4 <= size) {
        uint16_t code = get16(options + at, big);
        uint16_t length = get16(options + at + 2, big);
        if (code == 0 || at + 4 + length > size) break;
        const uint8_t* v = options + at + 4;
        if (code == 9 && length >= 1) {
            // The top bit picks the base and the other seven the exponent: 6 gives 1000000 units a
            // second, 0x8A gives 2 to the 10th, 1024. The loop stops once the units reach 10 to
            // the 18th, so the product can neither wrap nor become zero, which pcapng_time_ms
            // divides by.
            uint8_t r = v[0];
            uint64_t units = 1;
            int power = r & 0x7F;
            // Resolutions past nanoseconds are taken as nanoseconds' worth of their units.
            for (int i = 0; i < power && units < 1000000000000000000ull; ++i) units *= (r & 0x80) ? 2 : 10;
            interface.units_per_second = units;
        } else if (code == 14 && length >= 8) {
            uint64_t high = get32(v, big), low = get32(v + 4, big);
            // This is one 64-bit number in the section's byte order, so the high half comes first
            // only in a big-endian section.
            interface.offset_seconds = static_cast<int64_t>(big ? high << 32 | low : low << 32 | high);
        }
        // Values are padded to a multiple of four that the length does not count: a length of 1
        // moves on by 4 + 4 bytes.
        at += 4 + ((length + 3u) & ~3u);
    }
}

// Packets name their interface by its position among the descriptions met so far in the section,
// so `interfaces` must be filled in file order. A block whose length cannot be relied on ends the
// reading; a fault inside a block costs that block alone.
void read_pcapng(ImportReader& reader, const uint8_t* bytes, size_t size)
{
    std::vector<Interface> interfaces;
    bool big = false;
    uint64_t at = 0;
    while (at < size) {
        // Twelve bytes are the smallest block: type, length, and the length repeated at its end.
        if (size - at < 12) {
            reader_fault(reader, byte_at(at), "a block header cut off");
            return;
        }
        uint32_t type = get32(bytes + at, big);
        // The section header's type reads the same in both byte orders, so it is recognised before
        // the order of the new section is known. The order must be settled before the length below
        // is read, as sections of one file may differ in it.
        if (type == 0x0A0D0D0A) {
            uint32_t order = get32(bytes + at + 8, false);
            if (order != 0x1A2B3C4D && order != 0x4D3C2B1A) {
                reader_fault(reader, byte_at(at), "a section header of neither byte order");
                return;
            }
            big = order == 0x4D3C2B1A;
            // Interface numbers start again from 0 in each section.
            interfaces.clear();
        }
        uint32_t length = get32(bytes + at + 4, big);
        // The lower bound keeps `body_size` from wrapping below zero and makes every pass of the
        // loop move forward.
        if (length < 12 || length % 4 != 0) {
            reader_fault(reader, byte_at(at), "a block of length " + std::to_string(length));
            return;
        }
        if (length > size - at) {
            reader_fault(reader, byte_at(at), "a block of " + std::to_string(length) + " bytes cut off after " +
                                                  std::to_string(size - at));
            return;
        }
        const uint8_t* body = bytes + at + 8;
        size_t body_size = length - 12;
        if (type == 1 && body_size >= 8) {
            // The link type is the first two bytes of the body; the options start after the eight
            // fixed ones. Microseconds and no offset hold unless the options say otherwise.
            Interface interface{get16(body, big), 1000000, 0, false};
            interface_options(interface, body + 8, body_size - 8, big);
            interfaces.push_back(interface);
        } else if (type == 6 || type == 2) {
            // Enhanced packet block, or the obsolete packet block (16-bit interface id).
            size_t head = 20;
            // Reading the id before the size check stays inside the block: even with an empty
            // body, the repeated length supplies four bytes here. Both packet forms have their
            // stamp and lengths at the same offsets, so the code below serves both.
            uint32_t id = type == 6 ? get32(body, big) : get16(body, big);
            if (body_size < head) {
                reader_fault(reader, byte_at(at), "a packet block too short for its fields");
            } else if (id >= interfaces.size()) {
                reader_fault(reader, byte_at(at), "a packet of interface " + std::to_string(id) + ", which is not described");
            } else {
                Interface& interface = interfaces[id];
                // The high half of a packet's stamp comes first in either byte order, unlike the
                // 64-bit offset option above.
                uint64_t stamp = static_cast<uint64_t>(get32(body + 4, big)) << 32 | get32(body + 8, big);
                uint32_t captured = get32(body + 12, big);
                uint32_t original = get32(body + 16, big);
                if (captured > body_size - head) {
                    reader_fault(reader, byte_at(at), "a packet of " + std::to_string(captured) +
                                                          " bytes longer than its block");
                } else if (interface.linktype != linktype_ax25 && interface.linktype != linktype_ax25_kiss) {
                    // One message for each described interface, however many packets it has; all
                    // of its packets are skipped.
                    if (!interface.told) reader_fault(reader, byte_at(at), linktype_fault(interface.linktype));
                    interface.told = true;
                } else if (captured < original) {
                    reader_fault(reader, byte_at(at), "a frame captured only in part (" + std::to_string(captured) +
                                                          " of " + std::to_string(original) + " bytes)");
                } else {
                    add_packet(reader, interface.linktype, at + 8 + head, captured, pcapng_time_ms(interface, stamp), at);
                }
            }
        } else if (type == 3) {
            reader_fault(reader, byte_at(at), "a simple packet block, which holds no time");
        }
        // Block types not handled above are stepped over by their length, without a message.
        at += length;
        image_read_to(*reader.run, reader.image, at);
    }
}

// The length of a date and time at the start of `line` by its shape alone (digits and
// separators where YYYY-MM-DD HH:MM:SS has them, then a fraction and a zone), so that a
// file whose first time is wrong is still taken for what it is and its fault told.
size_t time_shape(std::string_view line)
{
    // 'd' stands for a digit and '?' for a space, 'T' or 't'; other characters must match as they
    // are. Values are not judged, so a month of 13 still has the shape.
    static constexpr char shape[] = "dddd-dd-dd?dd:dd:dd";
    if (line.size() < 19) return 0;
    for (size_t i = 0; i < 19; ++i) {
        char c = line[i];
        bool ok = shape[i] == 'd' ? c >= '0' && c <= '9' : shape[i] == '?' ? c == ' ' || c == 'T' || c == 't' : c == shape[i];
        if (!ok) return 0;
    }
    // The tail takes any run of fraction and zone characters: "2024-05-01 12:00:00.25Z" gives 23.
    // The second test of the character in the loop is needed because strchr also finds the
    // terminating zero of its list.
    size_t at = 19;
    while (at < line.size() && strchr("0123456789.:+-Zz", line[at]) && line[at]) ++at;
    return at;
}

}  // namespace

void read_kiss(ImportReader& reader)
{
    ImportRun& run = *reader.run;
    const uint8_t* bytes = image_bytes(run, reader.image);
    size_t size = run.images[reader.image].size;
    // The time from the file's name holds until a timestamp frame replaces it; each such time then
    // serves all data frames up to the next timestamp.
    int64_t time_ms = reader.name_time_ms;
    uint64_t untimed = 0;
    uint64_t first_untimed_at = 0;
    size_t before = run.frames.size();
    const void* first = memchr(bytes, FEND, size);
    size_t at = first ? static_cast<size_t>(static_cast<const uint8_t*>(first) - bytes) : size;
    // `at` stands on a FEND at the start of each round. The FEND that closes a frame also opens
    // the next, so bytes before the first FEND are passed over and a FEND as the file's last byte
    // ends the loop without a fault.
    while (at < size) {
        while (at + 1 < size && bytes[at + 1] == FEND) ++at;  // a run of FENDs opens one frame
        size_t start = at + 1;
        if (start >= size) break;
        const void* close = memchr(bytes + start, FEND, size - start);
        if (!close) {
            reader_fault(reader, byte_at(at), "the last frame is cut off by the end of the file");
            break;
        }
        size_t end = static_cast<size_t>(static_cast<const uint8_t*>(close) - bytes);
        uint8_t command = bytes[start];
        if ((command & 0x0F) == 0x09) {
            // The eight bytes may themselves contain escaped FENDs, so they are counted only after
            // unescaping. A timestamp of another size is told and the time before it stays in
            // force.
            kiss_unescape(std::span<const uint8_t>(bytes + start + 1, end - start - 1), run.scratch);
            if (run.scratch.size() != 8) {
                reader_fault(reader, byte_at(at), "a timestamp frame of " + std::to_string(run.scratch.size()) +
                                                      " bytes (8 expected)");
            } else {
                uint64_t ms = 0;
                // Most significant byte first: 00 00 01 8B CF E5 68 00 gives 1700000000000.
                // Clearing the top bit afterwards keeps the time from being negative.
                for (uint8_t b : run.scratch) ms = ms << 8 | b;
                time_ms = static_cast<int64_t>(ms & 0x7FFFFFFFFFFFFFFFull);
            }
        } else if ((command & 0x0F) == 0x00 && end > start + 1) {
            if (time_ms == time_unknown) {
                // Frames without a time are only counted here, so that a file full of them gives
                // one message, at the place of the first.
                if (untimed++ == 0) first_untimed_at = at;
            } else {
                // The frame is handed on still escaped, as encoding_kiss says, so the length
                // counts the escape bytes too. The command byte is left out.
                std::string why = add_frame(reader, time_ms, start + 1, static_cast<uint32_t>(end - start - 1),
                                            encoding_kiss, reader.default_observer);
                if (!why.empty()) reader_fault(reader, byte_at(at), why);
            }
        }
        at = end;
        image_read_to(run, reader.image, at);
    }
    if (untimed > 0)
        reader_fault(reader, byte_at(first_untimed_at),
                     std::to_string(untimed) + " frame" + (untimed == 1 ? "" : "s") +
                         " without a reception time (no timestamp frame before, and the name is not the "
                         "recorder's pass-YYYYMMDD-HHMMSS)");
    // The run may already hold frames of other inputs, hence the comparison with `before`. The
    // message is kept for files about which nothing else was told.
    if (run.frames.size() == before && reader.faults == 0) reader_fault(reader, "", "holds no frame");
}

void read_pcap(ImportReader& reader)
{
    ImportRun& run = *reader.run;
    const uint8_t* bytes = image_bytes(run, reader.image);
    size_t size = run.images[reader.image].size;
    size_t before = run.frames.size();
    if (size >= 4 && get32(bytes, false) == 0x0A0D0D0A) {
        read_pcapng(reader, bytes, size);
    } else if (size >= 4) {
        read_classic_pcap(reader, bytes, size);
    } else {
        reader_fault(reader, byte_at(0), "not a pcap or pcapng file");
        return;
    }
    if (run.frames.size() == before && reader.faults == 0) reader_fault(reader, "", "holds no AX.25 frame");
}

// "data_123_2024-05-01T12-00-00_g0" gives "observation-123" and its time. The observation is set
// before the time is checked, so both outputs count only when the result is true.
bool frame_file_name(std::string_view name, int64_t& time_ms, std::string& observation)
{
    if (name.substr(0, 5) != "data_") return false;
    size_t at = 5;
    size_t digits_end = at;
    while (digits_end < name.size() && name[digits_end] >= '0' && name[digits_end] <= '9') ++digits_end;
    if (digits_end == at || digits_end >= name.size() || name[digits_end] != '_') return false;
    observation = "observation-" + std::string(name.substr(at, digits_end - at));
    std::string_view rest = name.substr(digits_end + 1);
    if (rest.size() < 19 || parse_utc(rest.substr(0, 19), time_ms, true) != 19) return false;
    // After the time only the end, '_' or '.' may follow, so a longer number or word run onto the
    // seconds is refused.
    return rest.size() == 19 || rest[19] == '_' || rest[19] == '.';
}

// Only the first 20 characters are judged; whatever follows, such as an extension, is ignored. The
// digits are rewritten in the form parse_utc reads, and time_unknown comes back unless it takes
// all 19 characters.
int64_t pass_name_time(std::string_view name)
{
    // pass-YYYYMMDD-HHMMSS
    if (name.size() < 20 || name.substr(0, 5) != "pass-" || name[13] != '-') return time_unknown;
    int v[6];
    static constexpr size_t at[] = {5, 9, 11, 14, 16, 18};
    static constexpr size_t width[] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        v[i] = 0;
        for (size_t k = at[i]; k < at[i] + width[i]; ++k) {
            if (name[k] < '0' || name[k] > '9') return time_unknown;
            v[i] = v[i] * 10 + (name[k] - '0');
        }
    }
    char iso[32];
    snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", v[0], v[1], v[2], v[3], v[4], v[5]);
    int64_t time_ms = 0;
    return parse_utc(iso, time_ms) == 19 ? time_ms : time_unknown;
}

// The given bytes are one frame as a whole, and its time and observer come from the file name
// alone, so nothing is added when the name does not fit.
void read_frame_file(ImportReader& reader, uint64_t offset, size_t size, std::string_view base_name)
{
    int64_t time_ms = 0;
    std::string observation;
    if (!frame_file_name(base_name, time_ms, observation)) {
        reader_fault(reader, "", "a frame file whose name does not hold its time (data_<observation>_<YYYY-MM-DDTHH-MM-SS>_<n>)");
        return;
    }
    std::string why = add_frame(reader, time_ms, offset, static_cast<uint32_t>(size), encoding_raw,
                                observer_id(*reader.run, observation));
    if (!why.empty()) reader_fault(reader, "", why);
}

bool looks_like_ax25(std::span<const uint8_t> bytes)
{
    // Two to ten addresses of seven bytes, the last with the extension bit, then control.
    for (size_t a = 0; a < 10; ++a) {
        size_t base = a * 7;
        // Eight bytes, not seven: the address must be followed by at least a control byte. Two
        // addresses therefore need 15 bytes in all.
        if (bytes.size() < base + 8) return false;
        for (size_t i = 0; i < 6; ++i)
            if (!address_character(bytes[base + i])) return false;
        // The low bit of the seventh byte marks the last address. On the first address it means
        // no, since a frame has both a destination and a source.
        if (bytes[base + 6] & 1) return a >= 1;
    }
    return false;
}

// The tests run from the surest sign to the weakest, and the first that fits wins: magic number,
// leading FEND, text, AX.25 addresses, then FENDs after noise. format_auto means that none fitted.
ImportFormat detect_format(std::span<const uint8_t> bytes)
{
    if (bytes.size() >= 4) {
        uint32_t magic = get32(bytes.data(), false);
        if (magic == 0xA1B2C3D4 || magic == 0xD4C3B2A1 || magic == 0xA1B23C4D || magic == 0x4D3CB2A1 ||
            magic == 0x0A0D0D0A)
            return format_pcap;
    }
    if (!bytes.empty() && bytes[0] == FEND) return format_kiss;
    size_t at = bytes.size() >= 3 && memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // Text: look at the first line that holds something.
    size_t look = bytes.size() < 4096 ? bytes.size() : 4096;
    bool text = true;
    // Tabs, line ends and bytes from 0x80 up are allowed, so UTF-8 text passes; another control
    // character rules text out. Only the first 4096 bytes are looked at.
    for (size_t i = at; i < look; ++i)
        if (bytes[i] < 0x09 || (bytes[i] > 0x0D && bytes[i] < 0x20) || bytes[i] == 0x7F) text = false;
    if (text) {
        std::string_view all(reinterpret_cast<const char*>(bytes.data()) + at, look - at);
        size_t begin = 0;
        int lines_seen = 0;
        while (begin < all.size()) {
            size_t end = all.find('\n', begin);
            std::string_view line = all.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
            size_t first = line.find_first_not_of(" \t\r");
            // Blank lines and lines starting with '#' neither decide nor count towards the two
            // lines tried.
            if (first != std::string_view::npos && line[first] != '#') {
                line.remove_prefix(first);
                if (line[0] == '[' || line[0] == '{') return format_json;
                size_t taken = time_shape(line);
                if (taken > 0) {
                    size_t after = taken;
                    while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
                    // A time followed by '|' is the column form; a time followed by anything else,
                    // or by nothing, is taken as hex lines.
                    return after < line.size() && line[after] == '|' ? format_csv : format_hex;
                }
                bool hex = true;
                for (char c : line)
                    if (!(c == ' ' || c == '\t' || c == '\r' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                          (c >= 'A' && c <= 'F')))
                        hex = false;
                if (hex) return format_hex;
                // A first line that names the columns: decide by the next one.
                if (++lines_seen >= 2) break;
            }
            if (end == std::string_view::npos) break;
            begin = end + 1;
        }
    }
    if (looks_like_ax25(bytes)) return format_frames;
    // A capture as a receiver hands it over may begin with noise before its first FEND: it
    // is KISS when a FEND comes within its first 4 KB and two frames of a UI frame's
    // length at least (an address field and more) follow within its first 64 KB.
    const size_t reach = bytes.size() < 65536 ? bytes.size() : 65536;
    const void* first = memchr(bytes.data(), FEND, reach < 4096 ? reach : 4096);
    if (first) {
        size_t fend_at = size_t(static_cast<const uint8_t*>(first) - bytes.data());
        int frames = 0;
        while (fend_at + 1 < reach && frames < 2) {
            const void* next = memchr(bytes.data() + fend_at + 1, FEND, reach - fend_at - 1);
            if (!next) break;
            size_t end = size_t(static_cast<const uint8_t*>(next) - bytes.data());
            // More than 16 from FEND to FEND means at least 16 bytes between them: a command byte,
            // two addresses (14) and a control byte. FENDs at 100 and 117 count, at 100 and 116
            // they do not. Shorter gaps are passed over without resetting the count.
            if (end - fend_at > 16) ++frames;
            fend_at = end;
        }
        if (frames >= 2) return format_kiss;
    }
    return format_auto;
}
