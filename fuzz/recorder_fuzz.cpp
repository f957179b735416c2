// libFuzzer target: the recorder's input path. The input drives a fake source against the
// real pass splitter, file writer and reconnect delays, with a clock of its own, in a
// scratch DIR under /dev/shm (flushes there cost nothing). Op codes, one byte each:
//   0 L bytes...   L bytes arrive (a chunk), the clock moving 1 ms
//   1 H L          silence of (H * 256 + L) * 10 ms, checked by a tick
//   2              the connection drops: the next bytes wait for the reconnect delay
//   3              a tick at the present time
//   4              standard input ends: the pass ends and nothing more is taken
//   5 S            the UTC clock jumps back S seconds (passes in one second get -2, -3 ...)
//   other          a chunk of that many bytes from what follows
// Checks: each pass file holds exactly the bytes given while it was open, in order; a
// wake-up is waiting after every append; nothing but pass files is ever made in DIR and
// nothing at all beside it; a refused creation (every variant of a second taken) is
// reported and loses only the bytes of that call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "rx_backoff.h"
#include "rx_recorder.h"

namespace {

std::string parent;  // the scratch folder; DIR is parent/d
int dir_fd = -1;

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "recorder: %s\n", what);
    abort();
}

// The scratch folder goes when the fuzzer ends (whatever pass files an aborted input
// left in DIR are removed with it).
void remove_scratch()
{
    std::string d = parent + "/d";
    if (DIR* listing = opendir(d.c_str())) {
        while (struct dirent* e = readdir(listing))
            if (e->d_name[0] != '.') unlinkat(dir_fd, e->d_name, 0);
        closedir(listing);
    }
    rmdir(d.c_str());
    rmdir(parent.c_str());
}

void setup_once()
{
    if (dir_fd >= 0) return;
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/dev/shm/orbirx-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
        strcpy(pattern, "/tmp/orbirx-fuzz-XXXXXX");
        if (!mkdtemp(pattern)) fail("no scratch folder");
    }
    parent = pattern;
    mkdir((parent + "/d").c_str(), 0700);
    dir_fd = open((parent + "/d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) fail("no DIR");
    atexit(remove_scratch);
}

std::vector<std::string> names_in(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) fail("cannot list a folder");
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

std::string contents(const std::string& name)
{
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("a pass file is missing");
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

struct Harness {
    Recorder recorder;
    RxBackoff backoff;
    int64_t now_ms = 0;
    time_t utc_back = 0;                // seconds the UTC clock was set back
    int reader = -1;                    // read end of the open pass's pipe
    std::vector<std::string> names;     // passes in the order they began
    std::vector<std::string> expected;  // what each should hold
};

void on_events(Harness& h, int events)
{
    if (events & rx_event_ended) {
        if (h.reader >= 0) {
            // The end of the pass is the end of file of its pipe.
            char drain[256];
            while (read(h.reader, drain, sizeof drain) > 0) {
            }
            close(h.reader);
            h.reader = -1;
        }
    }
    if (events & rx_event_started) {
        if (h.recorder.handover_fd < 0) fail("a pass began without its pipe");
        h.reader = h.recorder.handover_fd;
        h.recorder.handover_fd = -1;
        fcntl(h.reader, F_SETFL, O_NONBLOCK);
        h.names.push_back(h.recorder.handover_name);
        h.expected.emplace_back();
    }
}

void bytes(Harness& h, const uint8_t* data, size_t count)
{
    h.now_ms += 1;
    time_t utc = 1798048204 + static_cast<time_t>(h.now_ms / 1000) - h.utc_back;
    int events = recorder_bytes(h.recorder, data, count, h.now_ms, utc);
    on_events(h, events);
    if (events & rx_event_failed) {
        if (h.recorder.error.empty()) fail("a failure without a reason");
        if (h.recorder.in_pass) fail("a failed start left a pass open");
        return;
    }
    if (count == 0) return;
    if (!h.recorder.in_pass) fail("bytes taken without a pass");
    h.expected.back().append(reinterpret_cast<const char*>(data), count);
    backoff_delivered(h.backoff);
    char wake[1024];
    if (read(h.reader, wake, sizeof wake) < 1) fail("no wake-up after an append");
}

void finish(Harness& h)
{
    on_events(h, recorder_end_pass(h.recorder));
    static const std::regex pass_pattern("pass-[0-9]{8}-[0-9]{6}(-[0-9]{1,2})?\\.raw");
    std::vector<std::string> present = names_in(parent + "/d");
    if (present.size() != h.names.size()) fail("DIR holds other files than the passes");
    for (size_t i = 0; i < h.names.size(); ++i) {
        if (!std::regex_match(h.names[i], pass_pattern)) fail("a pass name not made from the time");
        if (contents(h.names[i]) != h.expected[i]) fail("a pass file differs from the bytes given");
        unlinkat(dir_fd, h.names[i].c_str(), 0);
    }
    if (names_in(parent).size() != 1) fail("a file was made beside DIR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setup_once();
    static Harness h;
    // The first byte chooses the gap: 1 to 4.5 s.
    recorder_reset(h.recorder, dir_fd, 1000 + (size > 0 ? data[0] % 8 : 0) * 500);
    backoff_reset(h.backoff);
    h.now_ms = 0;
    h.utc_back = 0;
    h.reader = -1;
    h.names.clear();
    h.expected.clear();
    size_t i = size > 0 ? 1 : 0;
    bool ended = false;
    bool dropped = false;
    while (i < size && !ended) {
        uint8_t op = data[i++];
        if (dropped && (op == 0 || op > 5)) {
            // The bytes come once the reconnect delay has passed.
            h.now_ms += backoff_failed(h.backoff, h.now_ms);
            on_events(h, recorder_tick(h.recorder, h.now_ms));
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
            on_events(h, recorder_tick(h.recorder, h.now_ms));
            break;
        }
        case 2:
            dropped = true;
            break;
        case 3:
            on_events(h, recorder_tick(h.recorder, h.now_ms));
            break;
        case 4:
            ended = true;
            break;
        case 5:
            if (i < size) h.utc_back += data[i++];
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
        if (h.recorder.in_pass && (deadline < 0 || deadline > h.recorder.pass.last_byte_ms + h.recorder.gap_ms))
            fail("a pass's deadline lies beyond its gap");
    }
    finish(h);
    return 0;
}
