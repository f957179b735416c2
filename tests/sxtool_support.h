// What the tests of sxtool share: running the built sxtool as a process, and spectrum
// files made byte by byte (header text, block range, the chunks present), so that an
// archive of many passes is set up without an orbiplot run for each.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/spectrum_figures.h"
#include "format/spectrum_layout.h"
#include "test_support.h"

// Runs sxtool with `args` in `cwd`. Standard output goes to `stdout_path` when one is
// given (/dev/full), and is not read.
inline ProcessResult run_sxtool(const std::vector<std::string>& args, const std::string& cwd,
                                const std::string& stdout_path = "")
{
    std::string out_name = stdout_path.empty() ? cwd + "/.out" : stdout_path, err_name = cwd + "/.err";
    pid_t pid = fork();
    if (pid == 0) {
        // The alarm outlives the exec: an sxtool that waits (on a FIFO, say) ends as
        // 128 + SIGALRM instead of hanging the test binary.
        alarm(30);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> copy = args;
        std::string binary = SXTOOL_BINARY;
        std::vector<char*> argv{binary.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                    stdout_path.empty() ? read_file(out_name) : "", read_file(err_name)};
    if (stdout_path.empty()) unlink(out_name.c_str());
    unlink(err_name.c_str());
    return r;
}

// A spectrum file as orbiplot writes it: `header` the header frame's text ("" for none
// came), blocks `first` to `end`, the chunk slots in `present` with samples from `seed`.
inline std::string make_spectrum_image(const std::string& header, uint8_t first, uint8_t end,
                                       const std::vector<uint32_t>& present, unsigned seed = 1)
{
    uint16_t blocks = spectrum_block_count(first, end);
    std::string image(spectrum_file_bytes(blocks), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    if (header.empty()) {
        memset(bytes, header_fill, header_block_size);
    } else {
        memset(bytes, 0, header_copy_bytes);
        memcpy(bytes, header.data(), std::min(header.size(), size_t(header_text_end)));
        memset(bytes + header_copy_bytes + 1, header_fill, header_first_block_at - header_copy_bytes - 1);
    }
    bytes[header_first_block_at] = first;
    bytes[header_end_block_at] = end;
    uint8_t* map = bytes + header_block_size;
    uint8_t* samples = map + size_t(blocks) * spectrum_map_bytes_per_block;
    for (uint32_t slot : present) {
        if (slot >= uint32_t(blocks) * spectrum_chunks_per_block) continue;
        map[slot / 8] = uint8_t(map[slot / 8] | (1u << (slot % 8)));
        for (uint32_t i = 0; i < spectrum_chunk_bytes; ++i)
            samples[slot * spectrum_chunk_bytes + i] = uint8_t((slot * 7 + i * 3 + seed * 11) % 200 + 20);
    }
    SpectrumFigures figures;
    if (compute_spectrum_figures(map, samples, blocks, &figures))
        write_header_statistics(bytes, figures.average_x100, figures.stddev_x100, figures.complete_x100);
    return image;
}

inline std::vector<uint32_t> slot_range(uint32_t first, uint32_t end)
{
    std::vector<uint32_t> slots;
    for (uint32_t s = first; s < end; ++s) slots.push_back(s);
    return slots;
}
