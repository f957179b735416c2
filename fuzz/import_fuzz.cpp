// libFuzzer target: orbirx import's readers, merge and pass encoding. The first byte
// chooses the form (auto, csv, json, frames, kiss, pcap, hex; its low three bits) and the
// way in (bits 3 and 4: in memory, or as standard input is read, spooled into a folder's
// file system or held), the second the input's name (a plain one, a recorder's pass name,
// a frame file's name) and the gap; the rest is the input.
// Checks: frames come out in order of reception time with equal times in reading order;
// passes split exactly where the gap lies; a pass keeps each frame once and loses none;
// each pass encoded with timestamp frames reads back through the KISS reader as the same
// frames at the same times; a summary line in JSON holds no raw control byte and is valid
// UTF-8.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import_frames.h"
#include "import_inputs.h"
#include "import_passes.h"
#include "rx_summary.h"
#include "import_writer.h"
#include "shared/json_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "import: %s\n", what);
    abort();
}

std::vector<uint8_t> bytes_of(ImportRun& run, uint32_t index)
{
    std::vector<uint8_t> buffer;
    std::span<const uint8_t> bytes = frame_bytes(run, run.frames[index], buffer);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const ImportFormat formats[] = {format_auto, format_csv,  format_json, format_frames,
                                           format_kiss, format_pcap, format_hex,  format_auto};
    static const char* const names[] = {"input", "pass-20240310-095303.raw", "data_42_2024-03-10T09-53-03_0",
                                        "dir/data_7_2024-02-29T23-59-59.bin"};
    ImportFormat format = formats[data[0] % 8];
    const char* name = names[data[1] % 4];
    int64_t gap_ms = (1 + (data[1] >> 2)) * 1000;

    static ImportRun run;
    import_run_reset(run);
    run.messages = nullptr;
    int way = data[0] >> 3 & 3;
    if (way == 0) {
        import_memory(run, name, std::span(data + 2, size - 2), format, 1);
    } else {
        // A stream as standard input is read: spooled into /tmp's file system, or held.
        static int spool_dir = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        run.spool_dir_fd = way == 1 ? spool_dir : -1;
        int fd = memfd_create("import-fuzz", MFD_CLOEXEC);
        if (fd < 0) fail("no memfd");
        for (size_t at = 2; at < size;) {
            ssize_t n = write(fd, data + at, size - at);
            if (n <= 0) fail("memfd write");
            at += static_cast<size_t>(n);
        }
        lseek(fd, 0, SEEK_SET);
        import_stream(run, fd, name, format, 1);
        close(fd);
    }

    std::vector<uint32_t> order;
    order_frames(run, order);
    for (size_t i = 1; i < order.size(); ++i) {
        int64_t a = run.frames[order[i - 1]].time_ms, b = run.frames[order[i]].time_ms;
        if (a > b || (a == b && order[i - 1] > order[i])) fail("frames out of order");
    }
    std::vector<PassRange> passes;
    split_passes(run, order, gap_ms, passes);
    size_t next = 0;
    auto apart = [&](size_t i) {
        return static_cast<uint64_t>(run.frames[order[i]].time_ms) - static_cast<uint64_t>(run.frames[order[i - 1]].time_ms);
    };
    for (const PassRange& pass : passes) {
        if (pass.first != next || pass.end <= pass.first) fail("passes do not tile the frames");
        for (size_t i = pass.first + 1; i < pass.end; ++i)
            if (apart(i) >= static_cast<uint64_t>(gap_ms)) fail("a gap inside a pass");
        if (pass.first > 0 && apart(pass.first) < static_cast<uint64_t>(gap_ms)) fail("a pass split short of the gap");
        next = pass.end;
    }
    if (next != order.size()) fail("frames left out of every pass");

    CopyTable table;
    std::vector<uint32_t> kept;
    for (const PassRange& pass : passes) {
        std::span<const uint32_t> frames(order.data() + pass.first, pass.end - pass.first);
        kept_frames(run, frames, UINT32_MAX, false, table, kept);
        std::vector<std::vector<uint8_t>> distinct;
        for (uint32_t index : kept) distinct.push_back(bytes_of(run, index));
        for (size_t i = 0; i < distinct.size(); ++i)
            for (size_t k = i + 1; k < distinct.size(); ++k)
                if (distinct[i] == distinct[k]) fail("a frame kept twice");
        for (uint32_t index : frames) {
            std::vector<uint8_t> bytes = bytes_of(run, index);
            bool found = false;
            for (const auto& d : distinct) found = found || d == bytes;
            if (!found) fail("a frame lost");
        }

        std::vector<uint8_t> encoded;
        for (uint32_t index : kept) append_timestamped_frame(encoded, run.frames[index].time_ms, bytes_of(run, index));
        static ImportRun again;
        import_run_reset(again);
        again.messages = nullptr;
        import_memory(again, "x.kss", encoded, format_kiss, 1);
        if (again.frames.size() != kept.size()) fail("an encoded pass reads back with other frames");
        for (size_t i = 0; i < kept.size(); ++i) {
            if (again.frames[i].time_ms != run.frames[kept[i]].time_ms) fail("a reception time changed");
            if (bytes_of(again, static_cast<uint32_t>(i)) != distinct[i]) fail("a frame changed");
        }
    }

    PassSummary summary;
    summary.merged.file = "pass-20240310-095303.raw";
    summary.merged.state = "written";
    summary.stations = run.observers;
    std::string line = format_pass_summary_json(summary);
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20) fail("a control byte in a JSON line");
    for (size_t i = 0; i < line.size();) {
        size_t n = utf8_sequence_length(line, i);
        if (n == 0) fail("a JSON line that is not UTF-8");
        i += n;
    }
    return 0;
}
