// The recorder's fuzz harness: the checks are what docs/live.md promises of the pass
// files whatever happens to the source, the clock and DIR; the sanitizers catch the rest.
#include "orbirx_fuzz_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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

// The scratch folder goes when the process ends (whatever an aborted input left with it).
void remove_scratch()
{
    remove_tree(parent);
}

bool setup_once()
{
    if (!parent.empty()) return true;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &room);
    char pattern[] = "/dev/shm/orbirx-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
        strcpy(pattern, "/tmp/orbirx-fuzz-XXXXXX");
        if (!mkdtemp(pattern)) return false;
    }
    parent = pattern;
    dir = parent + "/d";
    atexit(remove_scratch);
    return true;
}

bool contents(const std::string& path, std::string& text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

struct Summary {
    uint64_t bytes;
    bool cut;
};

// Passes are known by their place in `names`: names come from the time alone, so a DIR
// made again after the clock was set back (or within the same second) holds a new pass
// under the name of one that went before, kept aside or moved away with the old DIR.
struct Harness {
    Recorder recorder;
    RxBackoff backoff;
    int64_t now_ms = 0;
    time_t utc_back = 0;                    // seconds the UTC clock was set back
    unsigned moved_away = 0;                // DIRs moved away so far
    std::string given;                      // every byte taken, in order
    std::vector<std::string> names;         // pass files in the order their passes began
    std::vector<std::string> kept;          // where each was kept aside; empty while it is in DIR
    std::map<std::string, int> readers;     // the pipes' read ends of the open passes
    std::deque<size_t> moving;              // passes whose files vanished, waiting for new ones
    std::map<size_t, Summary> summaries;
    const char* failure = nullptr;          // the first check that failed
};

bool fail(Harness& h, const char* what)
{
    if (!h.failure) h.failure = what;
    return false;
}

time_t utc_now(const Harness& h)
{
    return 1798048204 + static_cast<time_t>(h.now_ms / 1000) - h.utc_back;
}

// The pass a name means now: the newest that bore it (an older one of that name is
// closed, its file elsewhere). names.size() when none did.
size_t newest_named(const Harness& h, const std::string& name)
{
    for (size_t i = h.names.size(); i-- > 0;)
        if (h.names[i] == name) return i;
    return h.names.size();
}

// A new pass file's pipe; a moved file's pipe replaces the one of the pass it goes on from.
bool take_handover(Harness& h, const RxHandover& handover)
{
    fcntl(handover.read_fd, F_SETFL, O_NONBLOCK);
    if (handover.moved) {
        if (h.moving.empty()) return fail(h, "a moved file without its old name");
        std::string& name = h.names[h.moving.front()];
        h.moving.pop_front();
        auto reader = h.readers.find(name);
        if (reader == h.readers.end()) return fail(h, "a moved file whose pass had no pipe");
        close(reader->second);
        h.readers.erase(reader);
        name = handover.name;
    } else {
        h.names.push_back(handover.name);
        h.kept.emplace_back();
    }
    auto [reader, added] = h.readers.emplace(handover.name, handover.read_fd);
    if (!added) {
        close(reader->second);
        reader->second = handover.read_fd;
    }
    return true;
}

bool on_events(Harness& h, int events)
{
    if (events & rx_event_failed) return fail(h, "DIR could not be made again");
    static const std::regex ended("(pass-[0-9-]+\\.raw) ended: ([0-9]+) bytes(, its last frame cut)?.*");
    for (const std::string& line : h.recorder.notes) {
        std::smatch m;
        if (!std::regex_match(line, m, ended)) continue;
        size_t i = newest_named(h, m[1]);
        if (i < h.names.size()) h.summaries[i] = Summary{std::stoull(m[2]), m[3].matched};
    }
    h.recorder.notes.clear();
    for (const std::string& name : h.recorder.moved) {
        size_t i = newest_named(h, name);
        if (i == h.names.size()) return fail(h, "a file moved that was never handed over");
        h.moving.push_back(i);
    }
    h.recorder.moved.clear();
    // The read ends are the harness's from here on, taken or closed.
    std::vector<RxHandover> handovers;
    handovers.swap(h.recorder.handovers);
    bool ok = true;
    for (const RxHandover& handover : handovers) {
        if (ok) ok = take_handover(h, handover);
        if (!ok) close(handover.read_fd);
    }
    if (!ok) return false;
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
        close(it->second);
        it = h.readers.erase(it);
        if (n != 0) return fail(h, "the pipe of a closed pass did not end");
    }
    return true;
}

bool bytes(Harness& h, const uint8_t* data, size_t count)
{
    h.now_ms += 1;
    if (!on_events(h, recorder_bytes(h.recorder, data, count, h.now_ms, utc_now(h)))) return false;
    if (count == 0) return true;
    h.given.append(reinterpret_cast<const char*>(data), count);
    backoff_delivered(h.backoff);
    const RxPass* pass = recorder_receiving(h.recorder);
    if (!pass) {
        // Only the FEND that closes a frame after its gap ends a pass at once.
        if (data[count - 1] != 0xC0) return fail(h, "bytes taken without a pass");
        return true;
    }
    if (pass->hold_reason.empty() && pass->fd >= 0) {
        auto reader = h.readers.find(pass->name);
        if (reader == h.readers.end()) return fail(h, "a pass file written without its pipe handed over");
        char wake[1024];
        if (read(reader->second, wake, sizeof wake) < 1) return fail(h, "no wake-up after an append");
    }
    return true;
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
}

// The finished passes' files go aside, so that what the user did to DIR takes only what
// the recorder still writes. Each under a name of its own: a later pass may bear its name.
void keep_finished(Harness& h)
{
    mkdir((parent + "/kept").c_str(), 0700);
    for (size_t i = 0; i < h.names.size(); ++i) {
        // An older pass of a name that a newer one bears has its file elsewhere.
        if (!h.kept[i].empty() || newest_named(h, h.names[i]) != i || recorder_writing(h.recorder, h.names[i])) continue;
        std::string aside = parent + "/kept/" + std::to_string(i) + "-" + h.names[i];
        if (rename((dir + "/" + h.names[i]).c_str(), aside.c_str()) == 0) h.kept[i] = aside;
    }
}

bool finish(Harness& h)
{
    set_full(h, false);
    if (!on_events(h, recorder_end_pass(h.recorder, h.now_ms, utc_now(h)))) return false;
    // Held bytes go out at the next tries.
    for (int i = 0; i < 3 && !h.recorder.passes.empty(); ++i) {
        h.now_ms += rx_check_period_ms;
        if (!on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)))) return false;
    }
    if (!h.recorder.passes.empty()) return fail(h, "held bytes were not written once DIR had room");
    if (!on_events(h, recorder_finish(h.recorder, h.now_ms, utc_now(h)))) return false;

    static const std::regex pass_pattern("pass-[0-9]{8}-[0-9]{6}(-[0-9]{1,2})?\\.raw");
    size_t in_dir = names_in(dir).size() + names_in(parent + "/kept").size();
    if (in_dir != h.names.size()) return fail(h, "DIR holds other files than the passes");
    size_t at = 0;
    bool closed_by_fend = false;
    for (size_t i = 0; i < h.names.size(); ++i) {
        if (!std::regex_match(h.names[i], pass_pattern)) return fail(h, "a pass name not made from the time");
        std::string file;
        if (!contents(h.kept[i].empty() ? dir + "/" + h.names[i] : h.kept[i], file)) return fail(h, "a pass file is missing");
        size_t from = 0;
        // The FEND that closed a frame after its gap opens the next pass as well.
        if (closed_by_fend && !file.empty() && file[0] == '\xc0' && (at >= h.given.size() || h.given[at] != '\xc0'))
            from = 1;
        if (h.given.compare(at, file.size() - from, file, from, std::string::npos) != 0)
            return fail(h, "the pass files are not the bytes given, in order");
        at += file.size() - from;
        closed_by_fend = !file.empty() && file.back() == '\xc0';
        // A pass whose file was made only after its end was summed up without a name.
        auto summary = h.summaries.find(i);
        if (summary == h.summaries.end()) continue;
        if (summary->second.bytes != file.size()) return fail(h, "a summary gives another size than the file's");
        if (summary->second.cut != (!file.empty() && file.back() != '\xc0')) return fail(h, "a pass ended inside a frame unsaid");
    }
    if (at != h.given.size()) return fail(h, "bytes given are in no pass file");
    for (const std::string& name : names_in(parent))
        if (name != "d" && name != "kept" && name.rfind("away-", 0) != 0) return fail(h, "a file was made beside DIR");
    return true;
}

bool run_ops(Harness& h, const uint8_t* data, size_t size)
{
    size_t i = size > 0 ? 1 : 0;
    bool ended = false;
    bool dropped = false;
    while (i < size && !ended) {
        uint8_t op = data[i++];
        if (dropped && (op == 0 || op > 9)) {
            // The bytes come once the reconnect delay has passed.
            h.now_ms += backoff_failed(h.backoff, h.now_ms);
            if (!on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)))) return false;
            backoff_connected(h.backoff, h.now_ms);
            dropped = false;
        }
        bool ok = true;
        switch (op) {
        case 0: {
            size_t count = i < size ? data[i++] : 0;
            if (count > size - i) count = size - i;
            ok = bytes(h, data + i, count);
            i += count;
            break;
        }
        case 1: {
            int64_t units = i + 1 < size ? data[i] * 256 + data[i + 1] : 0;
            i += 2;
            h.now_ms += units * 10;
            ok = on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)));
            break;
        }
        case 2:
            dropped = true;
            break;
        case 3:
            ok = on_events(h, recorder_tick(h.recorder, h.now_ms, utc_now(h)));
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
            ok = bytes(h, data + i, count);
            i += count;
            break;
        }
        }
        if (!ok) return false;
        int64_t deadline = recorder_deadline_ms(h.recorder);
        if (!h.recorder.passes.empty() && (deadline < 0 || deadline > h.now_ms + rx_check_period_ms))
            return fail(h, "an open pass is not looked at within a second");
    }
    return finish(h);
}

}  // namespace

const char* fuzz_recorder_run(const uint8_t* data, size_t size)
{
    if (!setup_once()) return "no scratch folder";
    static Harness h;
    // Whatever a failed input left: its pipes, and its files in and beside DIR.
    for (const auto& reader : h.readers) close(reader.second);
    for (const std::string& name : names_in(parent)) remove_tree(parent + "/" + name);
    mkdir(dir.c_str(), 0700);
    // The first byte chooses the gap: 1 to 4.5 s.
    recorder_reset(h.recorder, open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir,
                   1000 + (size > 0 ? data[0] % 8 : 0) * 500);
    backoff_reset(h.backoff);
    h.now_ms = 0;
    h.utc_back = 0;
    h.moved_away = 0;
    h.given.clear();
    h.names.clear();
    h.kept.clear();
    h.readers.clear();
    h.moving.clear();
    h.summaries.clear();
    h.failure = nullptr;
    run_ops(h, data, size);
    // So that the caller (libFuzzer writing the input out) is not held by a full DIR.
    setrlimit(RLIMIT_FSIZE, &room);
    return h.failure;
}
