// libFuzzer target: the recorder's input path. The input drives a fake source against the
// real pass splitter, file writer and reconnect delays, with a clock of its own, in a
// scratch DIR under /dev/shm (flushes there cost nothing). Op codes, one byte each:
//   0 L bytes...   L bytes arrive (a chunk), the clock moving 1 ms
//   1 H L          silence of (H * 256 + L) * 10 ms, checked by a tick
//   2              the connection drops: the next bytes wait for the reconnect delay
//   3              a tick at the present time
//   4              standard input ends: the pass ends and nothing more is taken
//   5 S            the UTC clock jumps back S seconds (passes in one second get -2, -3 ...)
//   6              DIR fills up: no file grows past the newest pass file's present size
//   7              DIR has room again
//   8              the newest pass file is deleted while it is written
//   9              DIR is moved away (the finished pass files are kept aside first)
//   other          a chunk of that many bytes from what follows
// Checks: the pass files, in the order they began, hold every byte given, in order (a
// pass may begin with the FEND that closed the one before, once); a pass's summary gives
// its file's size, and says its last frame is cut exactly when the file does not end in
// FEND; a wake-up is waiting after every append that went into a file; nothing but pass
// files is ever made in DIR and nothing at all beside it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "rx_backoff.h"
#include "rx_recorder.h"

namespace {

std::string parent;  // the scratch folder; DIR is parent/d, finished passes kept aside in parent/kept
std::string dir;
struct rlimit room;  // the file size limit when DIR has room

[[noreturn]] void fail(const char* what)
{
    setrlimit(RLIMIT_FSIZE, &room);  // so that libFuzzer can write the input out
    fprintf(stderr, "recorder: %s\n", what);
    abort();
}

std::vector<std::string> names_in(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

void remove_tree(const std::string& path)
{
    for (const std::string& name : names_in(path)) {
        std::string inner = path + "/" + name;
        struct stat info;
        if (lstat(inner.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            remove_tree(inner);
        else
            unlink(inner.c_str());
    }
    rmdir(path.c_str());
}

// The scratch folder goes when the fuzzer ends (whatever an aborted input left with it).
void remove_scratch()
{
    remove_tree(parent);
}

void setup_once()
{
    if (!parent.empty()) return;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &room);
    char pattern[] = "/dev/shm/orbirx-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
        strcpy(pattern, "/tmp/orbirx-fuzz-XXXXXX");
        if (!mkdtemp(pattern)) fail("no scratch folder");
    }
    parent = pattern;
    dir = parent + "/d";
    atexit(remove_scratch);
}

std::string contents(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("a pass file is missing");
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

struct Summary {
    uint64_t bytes;
    bool cut;
};

struct Harness {
    Recorder recorder;
    RxBackoff backoff;
    int64_t now_ms = 0;
    time_t utc_back = 0;                    // seconds the UTC clock was set back
    bool full = false;                      // DIR is full now
    unsigned moved_away = 0;                // DIRs moved away so far
    std::string given;                      // every byte taken, in order
    std::vector<std::string> names;         // pass files in the order their passes began
    std::map<std::string, int> readers;     // their pipes' read ends
    std::deque<size_t> moving;              // passes whose files vanished, waiting for new ones
    std::map<std::string, Summary> summaries;
};

time_t utc_now(const Harness& h)
{
    return 1798048204 + static_cast<time_t>(h.now_ms / 1000) - h.utc_back;
}

void on_events(Harness& h, int events)
{
    if (events & rx_event_failed) fail("DIR could not be made again");
    static const std::regex ended("(pass-[0-9-]+\\.raw) ended: ([0-9]+) bytes(, its last frame cut)?.*");
    for (const std::string& line : h.recorder.notes) {
        std::smatch m;
        if (std::regex_match(line, m, ended)) h.summaries[m[1]] = Summary{std::stoull(m[2]), m[3].matched};
    }
    h.recorder.notes.clear();
    for (const std::string& name : h.recorder.moved) {
        size_t i = 0;
        while (i < h.names.size() && h.names[i] != name) ++i;
        if (i == h.names.size()) fail("a file moved that was never handed over");
        h.moving.push_back(i);
    }
    h.recorder.moved.clear();
    for (const RxHandover& handover : h.recorder.handovers) {
        fcntl(handover.read_fd, F_SETFL, O_NONBLOCK);
        if (handover.moved) {
            if (h.moving.empty()) fail("a moved file without its old name");
            std::string& name = h.names[h.moving.front()];
            h.moving.pop_front();
            close(h.readers[name]);
            h.readers.erase(name);
            name = handover.name;
        } else {
            h.names.push_back(handover.name);
        }
        h.readers[handover.name] = handover.read_fd;
    }
    h.recorder.handovers.clear();
    // Pipes of closed passes: drained to their end of file.
    for (auto it = h.readers.begin(); it != h.readers.end();) {
        if (recorder_writing(h.recorder, it->first)) {
            ++it;
            continue;
        }
        char drain[256];
        ssize_t n;
        while ((n = read(it->second, drain, sizeof drain)) > 0) {
        }
        if (n != 0) fail("the pipe of a closed pass did not end");
        close(it->second);
        it = h.readers.erase(it);
    }
}

void bytes(Harness& h, const uint8_t* data, size_t count)
{
    h.now_ms += 1;
    on_events(h, recorder_bytes(h.recorder, data, count, h.now_ms, utc_now(h)));
    if (count == 0) return;
    h.given.append(reinterpret_cast<const char*>(data), count);
    backoff_delivered(h.backoff);
    const RxPass* pass = recorder_receiving(h.recorder);
    if (!pass) {
        // Only the FEND that closes a frame after its gap ends a pass at once.
        if (data[count - 1] != 0xC0) fail("bytes taken without a pass");
        return;
    }
    if (pass->hold_reason.empty() && pass->fd >= 0) {
        char wake[1024];
        if (read(h.readers.at(pass->name), wake, sizeof wake) < 1) fail("no wake-up after an append");
    }
}

void set_full(Harness& h, bool full)
{
    struct rlimit limit = room;
    if (full) {
        struct stat info;
        const RxPass* newest = h.recorder.passes.empty() ? nullptr : &h.recorder.passes.back();
        limit.rlim_cur = newest && newest->fd >= 0 && fstat(newest->fd, &info) == 0 ? static_cast<rlim_t>(info.st_size) : 0;
    }
    setrlimit(RLIMIT_FSIZE, &limit);
    h.full = full;
}

// The finished passes' files go aside, so that what the user did to DIR takes only what
// the recorder still writes.
void keep_finished(Harness& h)
{
    mkdir((parent + "/kept").c_str(), 0700);
    for (const std::string& name : h.names)
        if (!recorder_writing(h.recorder, name)) rename((dir + "/" + name).c_str(), (parent + "/kept/" + name).c_str());
}

std::string file_of(const std::string& name)
{
    std::string in_dir = dir + "/" + name;
    return access(in_dir.c_str(), F_OK) == 0 ? contents(in_dir) : contents(parent + "/kept/" + name);
}

void finish(Harness& h)
{
    set_full(h, false);
    on_events(h, recorder_end_pass(h.recorder, h.now_ms, utc_now(h)));
    // Held bytes go out at the next tries.
    for (int i = 0; i < 3 && !h.recorder.passes.empty(); ++i) {
        h.now_ms += rx_check_period_ms;
        on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)));
    }
    if (!h.recorder.passes.empty()) fail("held bytes were not written once DIR had room");
    on_events(h, recorder_finish(h.recorder, h.now_ms, utc_now(h)));

    static const std::regex pass_pattern("pass-[0-9]{8}-[0-9]{6}(-[0-9]{1,2})?\\.raw");
    size_t in_dir = names_in(dir).size() + names_in(parent + "/kept").size();
    if (in_dir != h.names.size()) fail("DIR holds other files than the passes");
    size_t at = 0;
    bool closed_by_fend = false;
    for (const std::string& name : h.names) {
        if (!std::regex_match(name, pass_pattern)) fail("a pass name not made from the time");
        std::string file = file_of(name);
        size_t from = 0;
        // The FEND that closed a frame after its gap opens the next pass as well.
        if (closed_by_fend && !file.empty() && file[0] == '\xc0' && (at >= h.given.size() || h.given[at] != '\xc0'))
            from = 1;
        if (h.given.compare(at, file.size() - from, file, from, std::string::npos) != 0)
            fail("the pass files are not the bytes given, in order");
        at += file.size() - from;
        closed_by_fend = !file.empty() && file.back() == '\xc0';
        // A pass whose file was made only after its end was summed up without a name.
        auto summary = h.summaries.find(name);
        if (summary == h.summaries.end()) continue;
        if (summary->second.bytes != file.size()) fail("a summary gives another size than the file's");
        if (summary->second.cut != (!file.empty() && file.back() != '\xc0')) fail("a pass ended inside a frame unsaid");
    }
    if (at != h.given.size()) fail("bytes given are in no pass file");
    for (const std::string& name : names_in(parent))
        if (name != "d" && name != "kept" && name.rfind("away-", 0) != 0) fail("a file was made beside DIR");
    remove_tree(parent + "/kept");
    for (unsigned n = 0; n < h.moved_away; ++n) remove_tree(parent + "/away-" + std::to_string(n));
    for (const std::string& name : names_in(dir)) unlink((dir + "/" + name).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setup_once();
    static Harness h;
    mkdir(dir.c_str(), 0700);
    // The first byte chooses the gap: 1 to 4.5 s.
    recorder_reset(h.recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir,
                   1000 + (size > 0 ? data[0] % 8 : 0) * 500);
    backoff_reset(h.backoff);
    h.now_ms = 0;
    h.utc_back = 0;
    h.full = false;
    h.moved_away = 0;
    h.given.clear();
    h.names.clear();
    h.readers.clear();
    h.moving.clear();
    h.summaries.clear();
    size_t i = size > 0 ? 1 : 0;
    bool ended = false;
    bool dropped = false;
    while (i < size && !ended) {
        uint8_t op = data[i++];
        if (dropped && (op == 0 || op > 9)) {
            // The bytes come once the reconnect delay has passed.
            h.now_ms += backoff_failed(h.backoff, h.now_ms);
            on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)));
            backoff_connected(h.backoff, h.now_ms);
            dropped = false;
        }
        switch (op) {
        case 0: {
            size_t count = i < size ? data[i++] : 0;
            if (count > size - i) count = size - i;
            bytes(h, data + i, count);
            i += count;
            break;
        }
        case 1: {
            int64_t units = i + 1 < size ? data[i] * 256 + data[i + 1] : 0;
            i += 2;
            h.now_ms += units * 10;
            on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)));
            break;
        }
        case 2:
            dropped = true;
            break;
        case 3:
            on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)));
            break;
        case 4:
            ended = true;
            break;
        case 5:
            if (i < size) h.utc_back += data[i++];
            break;
        case 6:
        case 7:
            set_full(h, op == 6);
            break;
        case 8:
            if (!h.recorder.passes.empty() && !h.recorder.passes.back().name.empty())
                unlink((dir + "/" + h.recorder.passes.back().name).c_str());
            break;
        case 9:
            keep_finished(h);
            rename(dir.c_str(), (parent + "/away-" + std::to_string(h.moved_away++)).c_str());
            break;
        default: {
            size_t count = op;
            if (count > size - i) count = size - i;
            bytes(h, data + i, count);
            i += count;
            break;
        }
        }
        int64_t deadline = recorder_deadline_ms(h.recorder);
        if (!h.recorder.passes.empty() && (deadline < 0 || deadline > h.now_ms + rx_check_period_ms))
            fail("an open pass is not looked at within a second");
    }
    finish(h);
    return 0;
}
