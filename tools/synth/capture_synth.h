// The capture synthesizer: builds KISS/AX.25 captures of the satellite's downlink for the
// tests, the demo and the benchmarks. The building blocks give exact bytes (addresses,
// escaped frames, spectrometer information fields); synth_capture composes a whole capture
// from a plan. Sample values come from a formula, so a test can predict every stored byte;
// every random choice comes from the plan's seed, so a plan always gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// --- Exact building blocks ---

// Seven bytes of an AX.25 address: the call sign padded with spaces to six characters,
// each shifted left by one, then the SSID byte 60h | ssid << 1 | (last ? 1 : 0).
std::string synth_address(const std::string& call, int ssid, bool last);

struct SynthFrame {
    uint8_t kiss_command = 0x00;          // KISS port in the high nibble, command 0
    std::string destination = "SPECT";    // destination call sign (up to six characters)
    int destination_ssid = 0;             // spectrum number of a spectrometer frame
    std::string source = "OSCAR";         // source call sign
    int source_ssid = 0;                  // source SSID
    std::vector<std::string> repeaters;   // repeater call signs, in order
    uint8_t control = 0x03;               // 03h: UI frame
    uint8_t pid = 0xF0;                   // F0h: no layer 3
    std::string information;              // unescaped; escaped when the frame is built
};

// FEND, the KISS command, addresses, control, PID, information, FEND, with FEND and FESC
// escaped (format/kiss_encode.h): one record as a TNC sends it (and as a side file
// holds it).
std::string synth_kiss_frame(const SynthFrame& frame);
// The same frame between its FENDs.
std::string synth_frame_body(const SynthFrame& frame);

// --- Spectrometer content ---

inline constexpr int synth_chunk_samples = 128;
inline constexpr int synth_chunks_per_block = 16;

// The sample of `channel` in spectrum `number`: a sloping baseline, a few emission peaks
// (shifted a little per spectrum number) and a small ripple; 0 to 255.
uint8_t synth_sample(int number, int channel);

// Paragraph address of chunk `chunk` of a range that starts at block `first_block`.
uint16_t synth_chunk_address(int first_block, int chunk);

// A data frame's information: address (low byte first), first and end block, 128 samples.
std::string synth_data_information(uint16_t address, int first_block, int end_block, const uint8_t* samples);
// The same with the samples of the formula for chunk `chunk` of spectrum `number`.
std::string synth_chunk_information(int number, int first_block, int end_block, int chunk);
// A header frame's information: CR LF, then text beginning with "Spect".
std::string synth_header_information(int number, int first_block, int end_block);

// A data frame of the formula, ready to write.
SynthFrame synth_chunk_frame(int number, int first_block, int end_block, int chunk);
SynthFrame synth_header_frame(int number, int first_block, int end_block);

// --- Whole captures ---

struct SynthPlan {
    uint32_t seed = 1;                   // every random choice derives from it
    int number = 3;                      // spectrum number of the main spectrum (0 to 15)
    int first_block = 0;                 // block range of the main spectrum
    int end_block = 4;                   // end block, exclusive
    bool header = true;                  // a header frame opens the spectrum
    bool shuffle = false;                // data frames in random order
    int missing_percent = 0;             // chance that a chunk is left out
    std::vector<int> missing_chunks;     // chunks left out for sure
    int repeat_percent = 0;              // chance that a chunk is sent twice
    bool random_samples = false;         // samples are random bytes, not the formula (about
                                         // one FEND or FESC, so one escape, per chunk)
    bool same_samples = false;           // with random_samples: each chunk's the same in every pass
    int extra_headers = 0;               // further header frames of the main spectrum per pass
    std::vector<int> other_numbers;      // further spectra (all their chunks), mixed in
    int photo_frames = 0;                // PHOTO frames mixed in
    int photo_number = 1;                // their destination SSID
    int foreign_frames = 0;              // frames to other destinations mixed in
    int noise_stretches = 0;             // stretches of random bytes (one before the first FEND)
    int noise_bytes = 200;               // length of each stretch
    bool fend_runs = false;              // runs of 1 to 6 FENDs between frames
    bool shared_fends = false;           // one FEND between frames instead of two
    bool random_ports = false;           // KISS ports 0 to 15 in the command byte
    int repeaters = 0;                   // repeater addresses on every frame (0 to 8)
    int bad_frames = 0;                  // SPECT frames that are not UI/F0h, after the first data frame
    int long_frames = 0;                 // over-long (600-byte) frames to another destination
    int long_frame_bytes = 600;          // their information length
    bool cut_last = false;               // the last frame is cut off before its closing FEND
    uint64_t target_bytes = 0;           // repeat whole passes until the capture is this long
};

// The capture the plan describes.
std::string synth_capture(const SynthPlan& plan);
