// The readers of the forms frames come in, each over one input's image, and the
// detection that tells the forms apart by their content. Every reader adds the frames
// it finds to the run and tells each fault (naming the line or byte offset) through
// reader_fault; a fault costs the line, the record or the rest of the file, never more.
#pragma once
#include <span>
#include <string_view>

#include "import_frames.h"

// The network database's CSV export: YYYY-MM-DD HH:MM:SS|HEX[|...|OBSERVER] a line.
void read_csv(ImportReader& reader);
// One frame of hex a line, optionally after a time column.
void read_hex(ImportReader& reader);
// The database API's JSON: an array of objects, a paged object with "results", or one
// object a line; each with "timestamp", "frame" and usually "observer".
void read_json(ImportReader& reader);
// KISS frames; each data frame takes its time from the timestamp frame (command 09h,
// 8 bytes big-endian milliseconds) before it, else from the file's name.
void read_kiss(ImportReader& reader);
// pcap and pcapng with link type AX.25 KISS (202) or AX.25 (3).
void read_pcap(ImportReader& reader);
// A frame file of a network station: the whole image is one AX.25 frame, its time and
// observation are in the file's name.
void read_frame_file(ImportReader& reader, uint64_t offset, size_t size, std::string_view base_name);

// The form of an image by its first bytes; format_auto when it is none of them.
ImportFormat detect_format(std::span<const uint8_t> bytes);
// The bytes begin like an AX.25 frame: address fields of shifted upper-case letters,
// digits and blanks, ended by the extension bit after two to ten addresses.
bool looks_like_ax25(std::span<const uint8_t> bytes);

// The reception time and observation a frame file's name holds:
// data_<observation>_<YYYY-MM-DDTHH-MM-SS>[_<n>]. False when it holds none.
bool frame_file_name(std::string_view base_name, int64_t& time_ms, std::string& observation);
// The time of the recorder's pass name pass-YYYYMMDD-HHMMSS..., or time_unknown.
int64_t pass_name_time(std::string_view base_name);

// Reads the image with the form given (format_auto: detected).
void read_image(ImportReader& reader, ImportFormat format, std::string_view base_name);
