// The fuzz harnesses. The capture runs call the tool's real entry (run) in-process, so
// scanner, decoder, frame handler, side files, statistics, spectrum file, log record and
// the display code all see the bytes exactly as capture files. The checks after the run
// are the ones hostile captures must never break; the sanitizers catch the rest.
#include "fuzz_harness.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "capture/frame_decode.h"
#include "common/lost_results.h"
#include "host/recording.h"
#include "memory_files.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_memory.h"
#include "pc/dos/keyboard.h"
#include "pc/machine.h"
#include "run/run_driver.h"

namespace {

// The settings the environment could give would make the runs depend on the shell.
void clear_environment_once()
{
    static bool done = false;
    if (done) return;
    for (const char* variable : {"QK.VID", "QK.BAT", "QK.LOG", "ORBIPLOT_PNG", "ORBIPLOT_FAULT"})
        unsetenv(variable);
    done = true;
}

// ---- The disk: a scratch directory made once per process, emptied after every run.

std::string scratch_directory;
int home_directory_fd = -1;

void empty_scratch()
{
    DIR* dir = opendir(scratch_directory.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        std::string path = scratch_directory + "/" + entry->d_name;
        unlink(path.c_str());
    }
    closedir(dir);
}

void remove_scratch()
{
    empty_scratch();
    rmdir(scratch_directory.c_str());
}

// Under $TMPDIR or /tmp, removed again when the process ends.
bool make_scratch()
{
    if (!scratch_directory.empty()) return true;
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbiplot-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return false;
    scratch_directory = name.data();
    home_directory_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    atexit(remove_scratch);
    return true;
}

bool write_whole(const char* path, const uint8_t* data, size_t size)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && size > 0) {
        ssize_t n = write(fd, data, size);
        ok = n > 0;
        if (ok) {
            data += n;
            size -= size_t(n);
        }
    }
    return close(fd) == 0 && ok;
}

bool read_whole(const char* path, std::string& bytes)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    close(fd);
    return n == 0;
}

// ---- The captures of one input and the run over them.

struct Capture {
    const char* name;
    std::string_view bytes;
};

constexpr std::string_view separator = "NEXTFILE";
constexpr size_t max_captures = 8;
const char* const first_names[] = {"in.raw", "in.sp5", "in.qx7", "in.sx3"};
const char* const later_names[] = {"in.raw", "in.dat", "b.raw", "in.sp5", "in.qx7", "in.sx3", "b.sx3", "missing.raw"};
// With a key pressed a question may be answered yes, and a yes to overwriting a spectrum
// file that is the capture itself rightly truncates it: then only names no output has.
const char* const names_with_key[] = {"in.raw", "in.dat", "b.raw", "missing.raw"};
constexpr const char* missing_name = "missing.raw";

std::vector<Capture> split_captures(bool several, uint8_t choice, std::string_view rest)
{
    std::vector<Capture> captures;
    const char* name = choice & 0x20 ? first_names[0] : first_names[choice >> 6];
    while (several && captures.size() + 1 < max_captures) {
        size_t at = rest.find(separator);
        if (at == std::string_view::npos || at + separator.size() >= rest.size()) break;
        captures.push_back(Capture{name, rest.substr(0, at)});
        const uint8_t pick = uint8_t(rest[at + separator.size()]);
        name = choice & 0x20 ? names_with_key[pick & 3] : later_names[pick & 7];
        rest.remove_prefix(at + separator.size() + 1);
    }
    captures.push_back(Capture{name, rest});
    return captures;
}

// The key source of one run: the interrupting key turns up when the status checks have
// asked `key_after_polls` times; the first wait after it is answered with `answer`; then
// input ends, so no later wait can hang.
struct KeyScript {
    int key_after_polls;  // status checks before the key is there
    uint8_t answer;       // the key given to the first wait, followed by Enter
    int stage;            // 0 key not yet pressed, 1 pressed, 2 answered (input ended)
};
KeyScript key_script;

int scripted_keys(bool wait)
{
    if (key_script.stage == 2) return 0;
    if (wait) {
        const uint8_t keys[2] = {key_script.answer, 13};
        keyboard_push(keys, 2);
        key_script.stage = 2;
        return 1;
    }
    if (key_script.stage == 0 && key_script.key_after_polls-- <= 0) {
        const uint8_t key = ' ';
        keyboard_push(&key, 1);
        key_script.stage = 1;
    }
    return 1;
}

// The last bytes given for each name, in the order the names first come (the missing
// capture is never written).
std::vector<Capture> files_to_write(const std::vector<Capture>& captures)
{
    std::vector<Capture> files;
    for (const Capture& c : captures) {
        if (strcmp(c.name, missing_name) == 0) continue;
        auto same = std::find_if(files.begin(), files.end(), [&](const Capture& f) { return strcmp(f.name, c.name) == 0; });
        if (same == files.end()) files.push_back(c);
        else same->bytes = c.bytes;
    }
    return files;
}

bool put_files(FuzzFiles where, const std::vector<Capture>& files)
{
    for (const Capture& f : files) {
        bool ok = where == FuzzFiles::memory
                      ? memory_file_put(f.name, f.bytes)
                      : write_whole(f.name, reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        if (!ok) return false;
    }
    return true;
}

bool file_holds(FuzzFiles where, const char* name, std::string_view bytes)
{
    if (where == FuzzFiles::memory) {
        const std::string* held = memory_file_get(name);
        return held && *held == bytes;
    }
    std::string back;
    return read_whole(name, back) && back == bytes;
}

void collect_files(FuzzFiles where, FuzzOutcome* outcome)
{
    outcome->files.clear();
    if (where == FuzzFiles::memory) {
        for (const std::string& name : memory_file_names()) outcome->files.emplace_back(name, *memory_file_get(name));
        return;
    }
    DIR* dir = opendir(".");
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        std::string bytes;
        read_whole(entry->d_name, bytes);
        outcome->files.emplace_back(entry->d_name, std::move(bytes));
    }
    closedir(dir);
    std::sort(outcome->files.begin(), outcome->files.end());
}

// What a failed save may never leave: a spectrum file cut short (the file is 258 bytes
// of header block, whose bytes 256 and 257 give the block range, then 2050 bytes a block),
// or the temporary it was written under. Files the run did not change are the captures.
const char* files_left_whole(const FuzzOutcome& left, const std::vector<Capture>& written)
{
    for (const auto& file : left.files) {
        const std::string& name = file.first;
        const std::string& bytes = file.second;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return "a temporary file was left behind";
        const size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
        const bool spectrum_file = name.size() >= 4 && name.compare(dot, 3, ".sx") == 0 && isxdigit(name.back());
        if (!spectrum_file) continue;
        auto put = std::find_if(written.begin(), written.end(), [&](const Capture& c) { return name == c.name; });
        if (put != written.end() && put->bytes == bytes) continue;
        if (bytes.size() < 258) return "a spectrum file shorter than its header block was left";
        const int first = uint8_t(bytes[256]), end = uint8_t(bytes[257]);
        const size_t blocks = end > first ? size_t(end - first) : 0;
        if (bytes.size() != 258 + 2050 * blocks) return "a spectrum file that is not whole was left";
    }
    return nullptr;
}

const char* run_captures(bool several, FuzzFiles where, uint8_t choice, std::string_view rest, FuzzOutcome* outcome)
{
    const std::vector<Capture> captures = split_captures(several, choice, rest);
    const std::vector<Capture> files = files_to_write(captures);
    if (!put_files(where, files)) return "could not write the captures";

    static const char* const display_options[] = {"/t", "/v", "/h", "/a"};
    const int display = choice & 3;
    std::vector<std::string> arguments = {"orbiplot"};
    if (choice & 4) {
        arguments.push_back("/s0");
    } else {
        arguments.push_back("/s");
        arguments.push_back("/b");
    }
    arguments.push_back("/l");
    arguments.push_back("/t");
    if (display != 0) arguments.push_back(display_options[display]);
    for (const Capture& c : captures) arguments.push_back(std::string("./") + c.name);
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());

    reset_machine();
    // The Hercules renderer runs only on a machine with the card in it.
    if (display == 2) machine.adapter = AdapterKind::hercules;
    reset_program_state();
    if (where == FuzzFiles::memory) dos_use_file_store(&memory_file_store);
    // Every file the run names has a '.' in its path; standard output has no path.
    switch ((choice >> 3) & 3) {
    case 1: dos_inject_fault(DosOperation::write, ".", ENOSPC, 0); break;
    case 2: dos_inject_fault(DosOperation::write, ".", EIO, 0); break;
    case 3:
        dos_inject_fault(DosOperation::create, ".", EROFS, 0);
        dos_inject_fault(DosOperation::open_append, ".", EROFS, 0);
        break;
    default: break;
    }
    if (choice & 0x20) {
        key_script = KeyScript{choice & 0x80 ? 24 : 0, uint8_t(choice & 0x40 ? 'y' : 'n'), 0};
        keyboard_attach_source(scripted_keys);
    }
    const bool failing_disk = ((choice >> 3) & 3) != 0;
    std::string sink, errors;
    dos_capture_stdout(&sink);
    dos_capture_stderr(&errors);
    int status = run(int(argv.size()), argv.data());
    int open_handles = dos_open_handle_count();
    reset_program_state();
    dos_capture_stdout(nullptr);
    // The files are collected once: for the checks below, and for the caller.
    FuzzOutcome collected;
    FuzzOutcome& left = outcome ? *outcome : collected;
    left.standard_output = sink;
    left.standard_error = errors;
    collect_files(where, &left);

    if (status != 0 && !(failing_disk && status == lost_result_status))
        return "the run ended with a status other than 0 and that of a lost result";
    if ((status == lost_result_status) != !errors.empty())
        return "the status of a lost result and the lines on standard error disagree";
    if (const char* failure = files_left_whole(left, files)) return failure;
    if (open_handles != 0) return "a DOS file handle was left open after the run";
    if (where == FuzzFiles::memory && memory_writes_under_readers().count != 0) {
        static std::string failure;
        failure = "a file was written while it was being scanned: " + memory_writes_under_readers().first_name;
        return failure.c_str();
    }
    // With one capture nothing may have written to it at all.
    if (!several && !file_holds(where, files[0].name, files[0].bytes)) return "the capture file itself was changed";
    return nullptr;
}

// The recorder of fuzz_growing_capture: each wait of the run at the end of the file is met
// by the next append, and the one after the last by the end of the recording.
struct GrowingRecorder {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t piece;
    int file_fd;
    int pipe_write;
};
GrowingRecorder recorder;

void recorder_wait(int fd)
{
    if (recorder.at < recorder.size) {
        size_t n = recorder.size - recorder.at < recorder.piece ? recorder.size - recorder.at : recorder.piece;
        if (write(recorder.file_fd, recorder.data + recorder.at, n) != ssize_t(n)) n = recorder.size - recorder.at;
        recorder.at += n;
        if (write(recorder.pipe_write, "x", 1) != 1) {}
    } else if (recorder.pipe_write >= 0) {
        close(recorder.pipe_write);
        recorder.pipe_write = -1;
    }
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 1000);
}

// Standard output and every file of the scratch directory but the capture, by name.
std::map<std::string, std::string> left_behind(const std::string& output)
{
    std::map<std::string, std::string> files = {{"(standard output)", output}};
    DIR* dir = opendir(".");
    if (!dir) return files;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "in.raw") continue;
        std::string bytes;
        int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
        if (fd >= 0) close(fd);
        files[name] = bytes;
    }
    closedir(dir);
    return files;
}

// One batch run on ./in.raw; with `recorded`, while the harness records it.
std::map<std::string, std::string> batch_run(bool recorded, const char*& failure)
{
    const char* argv[] = {"orbiplot", "/s", "/b", "/l", "/t", "./in.raw"};
    reset_machine();
    reset_program_state();
    int ends[2] = {-1, -1};
    if (recorded) {
        recorder.file_fd = open("in.raw", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (recorder.file_fd < 0 || pipe2(ends, O_CLOEXEC) != 0) {
            failure = "could not set up the recording";
            return {};
        }
        recorder.pipe_write = ends[1];
        std::string variable = std::to_string(ends[0]) + ":in.raw";
        if (!host_attach_recording(variable.c_str(), recorder_wait)) failure = "the recording was not taken";
        keyboard_attach_source([](bool) { return 0; });
    }
    std::string output, errors;
    dos_capture_stdout(&output);
    dos_capture_stderr(&errors);
    int status = run(int(sizeof argv / sizeof argv[0]), argv);
    int open_handles = dos_open_handle_count();
    reset_program_state();
    dos_capture_stdout(nullptr);
    if (recorded) {
        close(recorder.file_fd);
        if (recorder.pipe_write >= 0) close(recorder.pipe_write);
        if (recorder.at != recorder.size && !failure) failure = "the run ended before the recording";
    }
    if (status != 0 && !failure) failure = "the run ended with a non-zero status";
    if (open_handles != 0 && !failure) failure = "a DOS file handle was left open after the run";
    std::map<std::string, std::string> files = left_behind(output);
    files["(standard error)"] = errors;
    return files;
}

const char* growing_cycle(uint8_t choice, const uint8_t* capture, size_t size)
{
    static const size_t pieces[] = {1, 2, 7, 64, 150, 151, 511, 512, 513, 1023, 1024, 4096};
    const char* failure = nullptr;
    if (!write_whole("in.raw", capture, size)) return "could not write the capture into the scratch directory";
    std::map<std::string, std::string> finished = batch_run(false, failure);
    empty_scratch();
    recorder = GrowingRecorder{capture, size, 0, pieces[choice % (sizeof pieces / sizeof pieces[0])], -1, -1};
    std::map<std::string, std::string> recorded = batch_run(true, failure);
    if (!failure && recorded != finished) failure = "the recorded capture left other output or files than the finished one";
    const std::string_view appended(reinterpret_cast<const char*>(capture), size);
    if (!failure && !file_holds(FuzzFiles::disk, "in.raw", appended)) failure = "the recorded capture is not the bytes appended";
    return failure;
}

}  // namespace

const char* fuzz_capture_run(bool several, FuzzFiles where, const uint8_t* data, size_t size, FuzzOutcome* outcome)
{
    clear_environment_once();
    // The sample store keeps its mapping from run to run; it reads the same.
    dos_keep_arena_mapping(true);
    const uint8_t choice = size > 0 ? data[0] : 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    if (size > 0) rest.remove_prefix(1);
    if (where == FuzzFiles::memory) {
        memory_files_clear();
        const char* failure = run_captures(several, where, choice, rest, outcome);
        memory_files_clear();
        return failure;
    }
    if (!make_scratch()) return "could not make the scratch directory";
    // Paths are relative to the scratch directory for the run only: the test binary
    // shares the process with tests that use the starting directory.
    if (chdir(scratch_directory.c_str()) != 0) return "could not enter the scratch directory";
    const char* failure = run_captures(several, where, choice, rest, outcome);
    empty_scratch();
    if (home_directory_fd >= 0 && fchdir(home_directory_fd) != 0 && !failure)
        failure = "could not return to the starting directory";
    return failure;
}

const char* fuzz_growing_capture(const uint8_t* data, size_t size)
{
    clear_environment_once();
    dos_keep_arena_mapping(true);
    if (!make_scratch()) return "could not make the scratch directory";
    if (chdir(scratch_directory.c_str()) != 0) return "could not enter the scratch directory";
    const char* failure = growing_cycle(size > 0 ? data[0] : 0, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    empty_scratch();
    if (home_directory_fd >= 0 && fchdir(home_directory_fd) != 0 && !failure)
        failure = "could not return to the starting directory";
    return failure;
}

const char* fuzz_capture_cycle(const uint8_t* data, size_t size)
{
    return fuzz_capture_run(false, FuzzFiles::memory, data, size, nullptr);
}

const char* fuzz_capture_cycles(const uint8_t* data, size_t size)
{
    return fuzz_capture_run(true, FuzzFiles::memory, data, size, nullptr);
}

const char* fuzz_decode_frame(const uint8_t* data, size_t size)
{
    // Window (1026) less the opening FEND and the two guard FENDs.
    const size_t body = size < 1023 ? size : 1023;
    // Exactly as large as the view, so the address sanitizer sees any read past its end.
    std::vector<uint8_t> view(body + 3, FEND);
    if (body > 0) memcpy(view.data() + 1, data, body);
    std::unique_ptr<uint8_t[]> information(new uint8_t[information_buffer_size]);
    int length = decode_information(information.get(), FrameView{view.data(), view.size()});
    if (length < 0 || length > information_buffer_size) return "decoded length outside the information buffer";
    return nullptr;
}

const char* fuzz_scratch_directory()
{
    return scratch_directory.c_str();
}
