// The floor of the scan benchmarks: the least a KISS reader of these captures can do. It
// reads the file in 64 KiB blocks, finds FEND and FESC with memchr, unescapes each frame,
// checks the UI control byte, the PID and the SPECT destination, and copies the 128
// samples of every data frame. orbiplot's batch times are judged against this one; with
// --each it takes many captures in one process and writes a result file for each (the
// floor of an archive run in batches).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "format/kiss_encode.h"

namespace {

constexpr size_t block_bytes = 64 * 1024;
// Frames longer than this are not spectrometer frames; their bytes are skipped.
constexpr size_t max_frame_bytes = 1024;
constexpr uint8_t spect_destination[6] = {0xA6, 0xA0, 0x8A, 0x86, 0xA8, 0x40};

struct Counts {
    unsigned long frames;       // frames between two FENDs
    unsigned long data_frames;  // SPECT UI frames whose samples were copied
    unsigned checksum;          // keeps the copies from being optimised away
};

uint8_t samples[128];

// Unescapes one frame body (the bytes between its FENDs) into `out`; the length.
size_t unescape(const uint8_t* in, size_t size, uint8_t* out)
{
    size_t n = 0;
    while (size > 0) {
        const uint8_t* e = static_cast<const uint8_t*>(memchr(in, FESC, size));
        size_t plain = e ? size_t(e - in) : size;
        memcpy(out + n, in, plain);
        n += plain;
        if (!e) break;
        if (plain + 1 >= size) break;
        uint8_t c = in[plain + 1];
        out[n++] = c == TFEND ? FEND : c == TFESC ? FESC : c;
        in += plain + 2;
        size -= plain + 2;
    }
    return n;
}

void examine(const uint8_t* body, size_t size, Counts& counts)
{
    ++counts.frames;
    if (size < 18 || size > max_frame_bytes) return;
    uint8_t frame[max_frame_bytes];
    size_t n = unescape(body, size, frame);
    // KISS command byte, then destination, source, and the address-extension bit.
    if (n < 1 + 14 + 2 || memcmp(frame + 1, spect_destination, 6) != 0) return;
    size_t i = 1;
    while (i < n && !(frame[i] & 1)) ++i;
    ++i;
    if (i + 2 > n || frame[i] != 0x03 || frame[i + 1] != 0xF0) return;
    i += 2;
    if (n < i + 4 + 128 || (frame[i] & 7)) return;
    memcpy(samples, frame + i + 4, 128);
    counts.checksum += samples[0] + samples[127];
    ++counts.data_frames;
}

// Reads and scans one capture; false when it cannot be opened.
bool scan_capture(const char* path, Counts& counts)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        perror(path);
        return false;
    }
    static uint8_t buffer[max_frame_bytes + block_bytes];
    size_t held = 0;       // bytes of a frame carried over from the previous block
    bool in_frame = false;  // a FEND has been seen
    for (;;) {
        ssize_t got = read(fd, buffer + held, block_bytes);
        if (got <= 0) break;
        const uint8_t* p = buffer;
        const uint8_t* end = buffer + held + size_t(got);
        for (;;) {
            const uint8_t* f = static_cast<const uint8_t*>(memchr(p, FEND, size_t(end - p)));
            if (!f) break;
            if (in_frame && f > p) examine(p, size_t(f - p), counts);
            in_frame = true;
            p = f + 1;
        }
        held = in_frame ? size_t(end - p) : 0;
        if (held > max_frame_bytes) {  // an over-long frame: dropped
            held = 0;
            in_frame = false;
        }
        memmove(buffer, end - held, held);
    }
    close(fd);
    return true;
}

// One result file per capture (CAPTURE.floor, the counts line), as a batch run of
// orbiplot writes one spectrum file per capture.
bool write_result(const char* path, const Counts& counts)
{
    char name[4096];
    snprintf(name, sizeof name, "%s.floor", path);
    FILE* out = fopen(name, "w");
    if (!out) {
        perror(name);
        return false;
    }
    fprintf(out, "%lu frames, %lu data frames, checksum %u\n", counts.frames, counts.data_frames, counts.checksum);
    return fclose(out) == 0;
}

}  // namespace

// kiss_floor CAPTURE: the counts on standard output. kiss_floor --each CAPTURE...: every
// capture in turn in this one process, each with its result file.
int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "--each") == 0) {
        int status = 0;
        for (int i = 2; i < argc; ++i) {
            Counts counts{};
            if (!scan_capture(argv[i], counts) || !write_result(argv[i], counts)) status = 1;
        }
        return status;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: kiss_floor CAPTURE | kiss_floor --each CAPTURE...\n");
        return 2;
    }
    Counts counts{};
    if (!scan_capture(argv[1], counts)) return 1;
    printf("%lu frames, %lu data frames, checksum %u\n", counts.frames, counts.data_frames, counts.checksum);
    return 0;
}
