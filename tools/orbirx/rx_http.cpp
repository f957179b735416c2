#include "rx_http.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rx_http_route.h"
#include "rx_viewer.h"

namespace {

constexpr unsigned connection_limit = 16;
constexpr unsigned connection_timeout_s = 15;
constexpr size_t request_memory_bytes = 16384;  // a request's header and line together
constexpr unsigned pool_threads = 4;
constexpr size_t page_limit_bytes = size_t{64} << 20;
constexpr int page_timeout_ms = 30000;
// A /status request that names the change it has seen is held until the next one, at most
// this long (well within a proxy's usual minute), and at most this many at once: the other
// connections stay free for the pictures and the archive.
constexpr int64_t hold_ms = 20000;
constexpr size_t held_limit = connection_limit - pool_threads;
// The live page is watched while a /status request is held or one came this recently;
// only then are orbiplot's pictures taken, and so made.
constexpr int64_t watch_ms = 3000;
// The archive pages kept, each for the listing of DIR it was made from.
constexpr size_t cached_pages = 8;

struct Live {
    std::mutex lock;
    std::shared_ptr<const std::string> picture;
    uint64_t version = 0;  // pictures received so far
    uint64_t stamp = 0;    // changes so far: pictures, figures, the end of a run of orbiplot
    RxLiveFigures figures;
    std::string figures_key;   // what the figures below were worked out from
    std::string figures_text;  // the last pass's spectra, as sxtool info gives them
};

// A /status request held (its connection suspended, no thread waiting on it) until the
// stamp moves past `seen`, its time is up, the client goes away or the server stops.
struct Held {
    MHD_Connection* connection;
    int fd;  // its socket, watched for the client's hang-up
    uint64_t seen;
    int64_t until_ms;
};

// The thread that lets held requests go. Only it resumes them, so a connection in `held`
// is always a suspended one, which libmicrohttpd neither times out nor closes.
struct Holder {
    std::vector<Held> held;  // under live.lock
    bool running = false;    // under live.lock: the thread is there to let requests go
    bool stopping = false;   // under live.lock
    int wake_fd = -1;        // an eventfd: something changed, a request was held, or stop
    std::thread thread;
    int64_t watched_ms = -watch_ms;  // under live.lock: the last /status or /screen.png
    int watch_fd = -1;               // an eventfd for the poll loop: the page is watched again
};

struct CachedPage {
    std::vector<std::string> args;  // the sxtool run that made it
    std::string listing;            // the listing of DIR it was made from
    std::shared_ptr<const std::string> text;  // null while it is being made
    uint64_t used = 0;
};

// The archive pages by their sxtool run and DIR's listing: a page asked for again, by one
// browser or ten, while DIR is as it was, is not made again, and requests that come while
// it is being made wait for that one run.
struct PageCache {
    std::mutex lock;
    std::condition_variable made;
    std::vector<CachedPage> pages;
    uint64_t uses = 0;
};

struct Server {
    MHD_Daemon* daemon = nullptr;
    std::string dir;     // DIR's absolute path
    std::string sxtool;  // the program drawing the archive; empty when there is none
};

Live live;
Server server;
Holder holder;
PageCache page_cache;

int64_t monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string listed_key(const ArchiveFile& file)
{
    return file.name + ":" + std::to_string(file.size) + ":" + std::to_string(file.modified.tv_sec) + "." +
           std::to_string(file.modified.tv_nsec) + "/";
}

// DIR's archive files, by name.
std::vector<ArchiveFile> list_dir(int dir_fd)
{
    std::vector<ArchiveFile> names;
    list_archive(dir_fd, names);
    std::sort(names.begin(), names.end(), [](const ArchiveFile& a, const ArchiveFile& b) { return a.name < b.name; });
    return names;
}

// DIR as one request sees it: opened and listed only when the request needs it.
struct DirView {
    int fd = -1;
    bool listed = false;
    std::vector<ArchiveFile> files;
    DirView() = default;
    DirView(const DirView&) = delete;
    DirView& operator=(const DirView&) = delete;
    ~DirView()
    {
        if (fd >= 0) close(fd);
    }
    const std::vector<ArchiveFile>& listing()
    {
        if (!listed) {
            listed = true;
            fd = open(server.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) files = list_dir(fd);
        }
        return files;
    }
};

std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string utc_text(time_t t)
{
    struct tm parts;
    gmtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Runs `args` (the program first) without a shell and gives its standard output, at most
// page_limit_bytes within page_timeout_ms; false when it could not run, failed or overran.
bool run_program(const std::vector<std::string>& args, std::string& out)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* empty_environment[] = {nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), empty_environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return false;
    }
    bool ok = true;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    char buffer[65536];
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed_ms >= page_timeout_ms) {
            ok = false;
            break;
        }
        struct pollfd watch = {pipe_fds[0], POLLIN, 0};
        int ready = poll(&watch, 1, int(page_timeout_ms - elapsed_ms));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ok = false;
            break;
        }
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out.size() + size_t(n) > page_limit_bytes) {
            ok = false;
            break;
        }
        out.append(buffer, size_t(n));
    }
    close(pipe_fds[0]);
    if (!ok) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An archive page: sxtool's output for `args` while DIR holds what `listing` says, from
// the cache or made now. Null when sxtool failed.
std::shared_ptr<const std::string> archive_page(const std::vector<std::string>& args, const std::vector<ArchiveFile>& listing)
{
    std::string key;
    for (const ArchiveFile& file : listing) key += listed_key(file);
    std::unique_lock<std::mutex> hold(page_cache.lock);
    auto find = [&]() {
        return std::find_if(page_cache.pages.begin(), page_cache.pages.end(),
                            [&](const CachedPage& page) { return page.args == args; });
    };
    auto page = find();
    // Another request is making this page now: its result is awaited, unless it turns out
    // to be of another listing.
    while (page != page_cache.pages.end() && !page->text) {
        page_cache.made.wait(hold);
        page = find();
    }
    if (page != page_cache.pages.end() && page->listing == key) {
        page->used = ++page_cache.uses;
        return page->text;
    }
    if (page == page_cache.pages.end()) {
        // The page used longest ago goes, never one being made.
        auto oldest = page_cache.pages.end();
        for (auto at = page_cache.pages.begin(); at != page_cache.pages.end(); ++at)
            if (at->text && (oldest == page_cache.pages.end() || at->used < oldest->used)) oldest = at;
        if (page_cache.pages.size() >= cached_pages && oldest != page_cache.pages.end()) page_cache.pages.erase(oldest);
        page_cache.pages.push_back(CachedPage{args, key, nullptr, 0});
    } else {
        page->listing = key;
        page->text = nullptr;
    }
    hold.unlock();
    std::string out;
    bool ok = run_program(args, out);
    auto text = ok ? std::make_shared<const std::string>(std::move(out)) : nullptr;
    hold.lock();
    page = find();
    if (page != page_cache.pages.end()) {
        if (text) {
            page->text = text;
            page->used = ++page_cache.uses;
        } else {
            page_cache.pages.erase(page);  // not kept: the next request tries again
        }
    }
    page_cache.made.notify_all();
    return text;
}

// The last pass's spectra: what sxtool info says of each .sx<n> beside it, worked out again
// only when those files changed.
std::string pass_figures(const std::string& pass, const std::vector<ArchiveFile>& listing)
{
    if (server.sxtool.empty() || pass.size() < 5) return "";
    std::string stem = pass.substr(0, pass.size() - 4) + ".sx";
    std::vector<std::string> args = {server.sxtool, "info"};
    std::string key = pass;
    for (const ArchiveFile& file : listing) {
        if (file.name.compare(0, stem.size(), stem) != 0 || spectrum_number(file.name) < 0) continue;
        args.push_back(server.dir + "/" + file.name);
        key += "/" + listed_key(file);
    }
    {
        std::lock_guard<std::mutex> hold(live.lock);
        if (key == live.figures_key) return live.figures_text;
    }
    std::string text, info;
    if (args.size() > 2 && run_program(args, info)) {
        // Each file's name (without DIR), its exact figures and its chunks.
        size_t at = 0;
        while (at < info.size()) {
            size_t end = info.find('\n', at);
            if (end == std::string::npos) end = info.size();
            std::string line = info.substr(at, end - at);
            at = end + 1;
            if (line.compare(0, server.dir.size() + 1, server.dir + "/") == 0) {
                text += line.substr(server.dir.size() + 1) + ":";
            } else if (line.find("exact figures:") != std::string::npos || line.find("present chunks:") != std::string::npos) {
                size_t value = line.find_first_not_of(' ', line.find(':') + 1);
                text += " " + (value == std::string::npos ? std::string() : line.substr(value)) + "\n";
            }
        }
    } else if (args.size() == 2) {
        text = "no spectrum file (yet)";
    }
    std::lock_guard<std::mutex> hold(live.lock);
    live.figures_key = key;
    live.figures_text = text;
    return text;
}

// The page asks /status for what changed since the stamp it has seen; orbirx answers when
// something does (or after a while), and the page asks again a quarter second after each
// answer. The time since the last frame it counts on by itself.
const char live_page[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>orbirx: the pass live</title>
<style>
body{margin:0;background:#111;color:#ddd;font:15px/1.4 monospace}
header{padding:6px 8px}
a{color:#8cf}
#screen{display:block;width:100%;height:auto;image-rendering:pixelated;image-rendering:crisp-edges;background:#000}
#figures{white-space:pre-wrap;overflow-wrap:anywhere;margin:4px 0}
p{margin:2px 0;overflow-wrap:anywhere}
</style></head>
<body>
<header>
<p id="state">asking orbirx...</p>
<p id="counts"></p>
<div id="figures"></div>
<p><a href="/passes">the archive of passes</a></p>
</header>
<img id="screen" alt="orbiplot's screen" hidden>
<script>
"use strict";
let shown = 0, stamp = null, last = null, answered = 0;
const $ = (id) => document.getElementById(id);
function age(s) { return s < 0 ? "no frame yet" : s < 120 ? s + " s since the last frame" : Math.round(s / 60) + " min since the last frame"; }
function counts() {
  if (!last || !last.pass) { $("counts").textContent = ""; return; }
  const since = last.since_frame < 0 ? -1 : last.since_frame + Math.floor((performance.now() - answered) / 1000);
  $("counts").textContent = (last.station ? last.station + ": " : "") + last.bytes + " bytes, " + last.frames + " frames, " + age(since) +
    (last.submitting ? "; " + last.submitted + " submitted, " + last.waiting + " waiting" : "");
}
async function poll() {
  let wait = 250;
  try {
    const answer = await fetch(stamp === null ? "/status" : "/status?seen=" + stamp, {cache: "no-store"});
    const s = await answer.json();
    stamp = s.stamp;
    last = s;
    answered = performance.now();
    if (s.version > 0 && s.version !== shown) {
      shown = s.version;
      $("screen").src = "/screen.png?v=" + s.version;
      $("screen").hidden = false;
    }
    if (s.recording) {
      $("state").textContent = "recording " + s.pass;
    } else if (s.pass) {
      $("state").innerHTML = "";
      const link = document.createElement("a");
      link.href = "/" + s.pass;
      link.textContent = s.pass;
      $("state").append("the last pass, ", link, ", ended " + s.ended + "; waiting for the next");
    } else {
      $("state").textContent = "waiting for the first pass";
    }
    counts();
    $("figures").textContent = s.figures;
  } catch (e) {
    $("state").textContent = "orbirx does not answer";
    stamp = null;
    wait = 1000;
  }
  setTimeout(poll, wait);
}
setInterval(counts, 1000);
poll();
</script>
</body></html>
)";

MHD_Result answer(MHD_Connection* connection, unsigned status, MHD_Response* response, const char* type)
{
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", type);
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
                            "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answer_text(MHD_Connection* connection, unsigned status, const std::string& text, const char* type)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    return answer(connection, status, response, type);
}

MHD_Result refuse(MHD_Connection* connection, unsigned status)
{
    const char* reason = status == 400   ? "bad request"
                         : status == 405 ? "only GET and HEAD"
                         : status == 414 ? "request too long"
                         : status == 503 ? "not available"
                                         : "not found";
    return answer_text(connection, status, std::string(reason) + "\n", "text/plain; charset=utf-8");
}

std::string status_json(DirView& dir)
{
    RxLiveFigures figures;
    uint64_t version = 0, stamp = 0;
    {
        std::lock_guard<std::mutex> hold(live.lock);
        figures = live.figures;
        version = live.version;
        stamp = live.stamp;
    }
    // Between passes only: while a pass records, DIR is not even listed.
    std::string text = figures.recording || figures.pass.empty() ? "" : pass_figures(figures.pass, dir.listing());
    long long since = figures.last_frame_utc ? (long long)(time(nullptr) - figures.last_frame_utc) : -1;
    std::string json = "{\"stamp\":" + std::to_string(stamp);
    json += ",\"version\":" + std::to_string(version);
    json += ",\"recording\":" + std::string(figures.recording ? "true" : "false");
    json += ",\"pass\":" + json_text(figures.pass);
    json += ",\"bytes\":" + std::to_string(figures.bytes);
    json += ",\"frames\":" + std::to_string(figures.frames);
    json += ",\"station\":" + json_text(figures.station);
    json += ",\"submitting\":" + std::string(figures.submitting ? "true" : "false");
    json += ",\"submitted\":" + std::to_string(figures.submitted) + ",\"waiting\":" + std::to_string(figures.waiting);
    json += ",\"since_frame\":" + std::to_string(since < 0 && figures.last_frame_utc ? 0 : since);
    json += ",\"ended\":" + json_text(figures.ended_utc ? utc_text(figures.ended_utc) : "");
    json += ",\"figures\":" + json_text(text) + "}\n";
    return json;
}

MHD_Result answer_status(MHD_Connection* connection)
{
    DirView dir;
    return answer_text(connection, MHD_HTTP_OK, status_json(dir), "application/json");
}

void wake_holder()
{
    uint64_t one = 1;
    if (holder.wake_fd >= 0 && write(holder.wake_fd, &one, sizeof one) < 0) {
        // A full counter already wakes the holder.
    }
}

// Something the live page shows changed: the requests held for it are let go. Under live.lock.
void changed()
{
    ++live.stamp;
    if (!holder.held.empty()) wake_holder();
}

bool watched_now(int64_t now_ms)
{
    return !holder.held.empty() || now_ms - holder.watched_ms < watch_ms;
}

// A request of the live page's: the poll loop is woken when nobody watched before it.
void note_watch()
{
    const int64_t now_ms = monotonic_ms();
    std::lock_guard<std::mutex> hold(live.lock);
    const bool before = watched_now(now_ms);
    holder.watched_ms = now_ms;
    uint64_t one = 1;
    if (!before && holder.watch_fd >= 0 && write(holder.watch_fd, &one, sizeof one) < 0) {
        // A full counter wakes the loop all the same.
    }
}

// Holds a /status request that has seen the newest change; false when it is to be
// answered at once (something changed since, too many are held, the server stops).
bool hold_status(MHD_Connection* connection, uint64_t seen)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return false;
    std::lock_guard<std::mutex> hold(live.lock);
    if (!holder.running || holder.stopping || seen != live.stamp || holder.held.size() >= held_limit)
        return false;
    MHD_suspend_connection(connection);
    holder.held.push_back(Held{connection, info->connect_fd, seen, monotonic_ms() + hold_ms});
    wake_holder();  // to watch its socket and its time
    return true;
}

// Resumes held[at] (its request is then answered) and drops it. Under live.lock.
void let_go(size_t at)
{
    MHD_resume_connection(holder.held[at].connection);
    holder.held[at] = holder.held.back();
    holder.held.pop_back();
}

// The holder's thread: sleeps until a change, the first time that is up, a hang-up or the
// stop, and lets go what is due. On the stop every held request is let go before it ends,
// so the server stops with none suspended.
void hold_requests()
{
    std::vector<struct pollfd> watches;
    for (;;) {
        int timeout_ms = -1;
        {
            std::lock_guard<std::mutex> hold(live.lock);
            const int64_t now_ms = monotonic_ms();
            watches.assign(1, {holder.wake_fd, POLLIN, 0});
            for (size_t at = 0; at < holder.held.size();) {
                const Held& held = holder.held[at];
                if (holder.stopping || held.seen != live.stamp || now_ms >= held.until_ms) {
                    let_go(at);
                    continue;
                }
                watches.push_back({held.fd, POLLRDHUP, 0});
                const int left_ms = int(held.until_ms - now_ms);
                if (timeout_ms < 0 || left_ms < timeout_ms) timeout_ms = left_ms;
                ++at;
            }
            if (holder.stopping) return;
        }
        int ready = poll(watches.data(), watches.size(), timeout_ms);
        if (ready <= 0) continue;
        if (watches[0].revents) {
            uint64_t count;
            if (read(holder.wake_fd, &count, sizeof count) < 0) {
                // Nothing to take: another wake-up was read already.
            }
        }
        // A client that hung up is let go too: its answer finds the socket closed, and
        // libmicrohttpd closes the connection.
        std::lock_guard<std::mutex> hold(live.lock);
        for (size_t w = 1; w < watches.size(); ++w) {
            if (!watches[w].revents) continue;
            for (size_t at = 0; at < holder.held.size(); ++at) {
                if (holder.held[at].fd == watches[w].fd) {
                    let_go(at);
                    break;
                }
            }
        }
    }
}

MHD_Result serve_file(MHD_Connection* connection, int dir_fd, const std::string& name)
{
    int fd = dir_fd < 0 ? -1 : openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        return refuse(connection, 404);
    }
    MHD_Response* response = MHD_create_response_from_fd(size_t(info.st_size), fd);
    if (!response) {
        close(fd);
        return MHD_NO;
    }
    std::string disposition = "attachment; filename=\"" + name + "\"";
    MHD_add_response_header(response, "Content-Disposition", disposition.c_str());
    return answer(connection, MHD_HTTP_OK, response, "application/octet-stream");
}

MHD_Result serve_program(MHD_Connection* connection, const std::vector<std::string>& args, const char* type)
{
    if (server.sxtool.empty()) return refuse(connection, 503);
    std::string out;
    if (!run_program(args, out)) return refuse(connection, 503);
    return answer_text(connection, MHD_HTTP_OK, out, type);
}

MHD_Result serve_archive_page(MHD_Connection* connection, const std::vector<std::string>& args, DirView& dir)
{
    if (server.sxtool.empty()) return refuse(connection, 503);
    std::shared_ptr<const std::string> page = archive_page(args, dir.listing());
    if (!page) return refuse(connection, 503);
    return answer_text(connection, MHD_HTTP_OK, *page, "text/html; charset=utf-8");
}

// What a request's state says: answered (or refused) on its first call, or held.
int answered_marker;
int held_marker;

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char*, size_t* upload_size, void** request_state)
{
    // A held request let go: answered with what there is now, whatever let it go.
    if (*request_state == &held_marker) {
        *request_state = &answered_marker;
        return answer_status(connection);
    }
    // The first call answers the request as it stands; a body, should one come, is taken
    // and thrown away by the calls after it.
    if (*request_state != nullptr) {
        *upload_size = 0;
        return MHD_YES;
    }
    *request_state = &answered_marker;
    DirView dir;
    RxRoute route = route_path(method, url);
    if (route.page == rx_page_file || route.page == rx_page_picture) {
        std::vector<std::string> names;
        for (const ArchiveFile& file : dir.listing()) names.push_back(file.name);
        route = route_listed(route, names);
    }
    switch (route.page) {
    case rx_page_refused: return refuse(connection, unsigned(route.status));
    case rx_page_live: return answer_text(connection, MHD_HTTP_OK, live_page, "text/html; charset=utf-8");
    case rx_page_status: {
        note_watch();
        const char* seen_text = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "seen");
        uint64_t seen = 0;
        if (seen_text && status_seen(seen_text, seen) && hold_status(connection, seen)) {
            *request_state = &held_marker;
            return MHD_YES;
        }
        return answer_status(connection);
    }
    case rx_page_screen: {
        note_watch();
        std::shared_ptr<const std::string> picture;
        {
            std::lock_guard<std::mutex> hold(live.lock);
            picture = live.picture;
        }
        return picture ? answer_text(connection, MHD_HTTP_OK, *picture, "image/png") : refuse(connection, 404);
    }
    case rx_page_passes:
        return serve_archive_page(connection, {server.sxtool, "archive", "--links=/", server.dir, "-"}, dir);
    case rx_page_spectrum:
        return serve_archive_page(connection,
                                  {server.sxtool, "archive", "--links=/",
                                   "--spectrum=" + std::to_string(route.spectrum), server.dir, "-"},
                                  dir);
    case rx_page_picture:
        return serve_program(connection, {server.sxtool, "png", server.dir + "/" + route.name, "-"}, "image/png");
    case rx_page_file: return serve_file(connection, dir.fd, route.name);
    }
    return MHD_NO;
}

// The path as it came: route_request decodes it, and refuses what must not be decoded.
size_t keep_escaped(void*, MHD_Connection*, char* text)
{
    return strlen(text);
}

bool same_figures(const RxLiveFigures& a, const RxLiveFigures& b)
{
    return a.recording == b.recording && a.pass == b.pass && a.bytes == b.bytes && a.frames == b.frames &&
           a.station == b.station && a.submitting == b.submitting && a.submitted == b.submitted && a.waiting == b.waiting &&
           a.last_frame_utc == b.last_frame_utc && a.ended_utc == b.ended_utc;
}

}  // namespace

int http_start(const std::string& address, const std::string& port, const std::string& dir_path, std::string& error)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    std::string where = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + port;
    if (getaddrinfo(address.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "--http " + where + ": not a numeric IPv4 or IPv6 address";
        return -1;
    }
    server.dir = dir_path;
    server.sxtool.clear();
    find_program("sxtool", server.sxtool);
    {
        std::lock_guard<std::mutex> hold(page_cache.lock);
        page_cache.pages.clear();
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME;
    if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    errno = 0;
    server.daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, on_request, nullptr, MHD_OPTION_SOCK_ADDR, found->ai_addr,
        MHD_OPTION_CONNECTION_LIMIT, connection_limit, MHD_OPTION_CONNECTION_TIMEOUT, connection_timeout_s,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, request_memory_bytes, MHD_OPTION_THREAD_POOL_SIZE, pool_threads,
        MHD_OPTION_UNESCAPE_CALLBACK, keep_escaped, nullptr, MHD_OPTION_END);
    freeaddrinfo(found);
    if (!server.daemon) {
        error = "--http " + where + ": cannot serve there" + (errno ? std::string(": ") + strerror(errno) : "");
        return -1;
    }
    holder.watch_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the holder's thread every /status is answered at once, as a plain poll.
    holder.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (holder.wake_fd >= 0) {
        std::lock_guard<std::mutex> hold(live.lock);
        holder.stopping = false;
        holder.running = true;
        holder.thread = std::thread(hold_requests);
    }
    return 0;
}

void http_stop()
{
    if (holder.thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(live.lock);
            holder.stopping = true;
            wake_holder();
        }
        holder.thread.join();
        std::lock_guard<std::mutex> hold(live.lock);
        holder.running = false;
    }
    if (server.daemon) MHD_stop_daemon(server.daemon);
    server.daemon = nullptr;
    if (holder.wake_fd >= 0) close(holder.wake_fd);
    holder.wake_fd = -1;
    if (holder.watch_fd >= 0) close(holder.watch_fd);
    holder.watch_fd = -1;
}

int http_watch_fd()
{
    return holder.watch_fd;
}

bool http_watched()
{
    uint64_t count;
    if (holder.watch_fd >= 0 && read(holder.watch_fd, &count, sizeof count) < 0) {
        // Nothing came since the last look.
    }
    const int64_t now_ms = monotonic_ms();
    std::lock_guard<std::mutex> hold(live.lock);
    return watched_now(now_ms);
}

void http_publish_picture(std::string&& png)
{
    auto picture = std::make_shared<const std::string>(std::move(png));
    std::lock_guard<std::mutex> hold(live.lock);
    live.picture = std::move(picture);
    ++live.version;
    changed();
}

void http_publish_figures(const RxLiveFigures& figures)
{
    std::lock_guard<std::mutex> hold(live.lock);
    if (same_figures(live.figures, figures)) return;
    live.figures = figures;
    changed();
}

void http_publish_results()
{
    std::lock_guard<std::mutex> hold(live.lock);
    changed();
}
