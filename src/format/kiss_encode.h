// KISS framing, as a TNC hands frames to its host: the special bytes, and the encoder of
// one frame. The scanner and the decoder find frames by these bytes; the capture
// synthesizer writes its frames with the encoder, so both sides hold one definition.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint8_t FEND = 0xC0;   // frame end (and start)
inline constexpr uint8_t FESC = 0xDB;   // escape: the next byte stands for FEND or FESC
inline constexpr uint8_t TFEND = 0xDC;  // FESC TFEND: a FEND in the data
inline constexpr uint8_t TFESC = 0xDD;  // FESC TFESC: a FESC in the data

// Command bytes: a data frame of port 0, and the timestamp frame gr-satellites writes
// before each frame it decodes (8 data bytes: milliseconds since 1970, big-endian), which
// the recorder and the importer write too and orbiplot passes over.
inline constexpr uint8_t kiss_data_command = 0x00;
inline constexpr uint8_t kiss_timestamp_command = 0x09;

// The most bytes the frame of `data_bytes` data bytes takes: two FENDs, and the command
// byte and every data byte escaped.
constexpr size_t kiss_frame_max_bytes(size_t data_bytes)
{
    return 2 + 2 * (1 + data_bytes);
}

// Writes FEND, `command`, `data`, FEND into `out`, FEND and FESC in the command byte and
// the data sent as FESC TFEND and FESC TFESC. The frame's length; 0 when `out` is shorter
// than the frame (what was written then is no frame).
size_t kiss_encode(uint8_t command, std::span<const uint8_t> data, std::span<uint8_t> out);
