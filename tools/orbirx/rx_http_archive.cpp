// The archive pages from sxtool (rx_http_archive.h).
#include "rx_http_archive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "rx_http_route.h"
#include "rx_viewer.h"

namespace {

constexpr size_t page_limit_bytes = size_t{64} << 20;
constexpr int page_timeout_ms = 30000;
// The archive pages kept, each for the listing of DIR it was made from.
constexpr size_t cached_pages = 8;

std::string listed_key(const ArchiveFile& file)
{
    return file.name + ":" + std::to_string(file.size) + ":" + std::to_string(file.modified.tv_sec) + "." +
           std::to_string(file.modified.tv_nsec) + "/";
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

}  // namespace

void archive_reset(RxArchive& archive, const std::string& dir)
{
    std::lock_guard<std::mutex> hold(archive.lock);
    archive.dir = dir;
    archive.sxtool.clear();
    find_program("sxtool", archive.sxtool);
    archive.pages.clear();
    archive.figures_key.clear();
    archive.figures_text.clear();
}

bool archive_available(const RxArchive& archive)
{
    return !archive.sxtool.empty();
}

std::vector<ArchiveFile> archive_listing(int dir_fd)
{
    std::vector<ArchiveFile> names;
    list_archive(dir_fd, names);
    std::sort(names.begin(), names.end(), [](const ArchiveFile& a, const ArchiveFile& b) { return a.name < b.name; });
    return names;
}

std::shared_ptr<const std::string> archive_page(RxArchive& archive, int spectrum, const std::vector<ArchiveFile>& listing)
{
    std::vector<std::string> args = {archive.sxtool, "archive", "--links=/"};
    if (spectrum >= 0) args.push_back("--spectrum=" + std::to_string(spectrum));
    args.push_back(archive.dir);
    args.push_back("-");
    std::string key;
    for (const ArchiveFile& file : listing) key += listed_key(file);
    std::unique_lock<std::mutex> hold(archive.lock);
    auto find = [&]() {
        return std::find_if(archive.pages.begin(), archive.pages.end(),
                            [&](const RxCachedPage& page) { return page.args == args; });
    };
    auto page = find();
    // Another request is making this page now: its result is awaited, unless it turns out
    // to be of another listing.
    while (page != archive.pages.end() && !page->text) {
        archive.made.wait(hold);
        page = find();
    }
    if (page != archive.pages.end() && page->listing == key) {
        page->used = ++archive.uses;
        return page->text;
    }
    if (page == archive.pages.end()) {
        // The page used longest ago goes, never one being made.
        auto oldest = archive.pages.end();
        for (auto at = archive.pages.begin(); at != archive.pages.end(); ++at)
            if (at->text && (oldest == archive.pages.end() || at->used < oldest->used)) oldest = at;
        if (archive.pages.size() >= cached_pages && oldest != archive.pages.end()) archive.pages.erase(oldest);
        archive.pages.push_back(RxCachedPage{args, key, nullptr, 0});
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
    if (page != archive.pages.end()) {
        if (text) {
            page->text = text;
            page->used = ++archive.uses;
        } else {
            archive.pages.erase(page);  // not kept: the next request tries again
        }
    }
    archive.made.notify_all();
    return text;
}

bool archive_picture(RxArchive& archive, const std::string& name, std::string& png)
{
    return !archive.sxtool.empty() && run_program({archive.sxtool, "png", archive.dir + "/" + name, "-"}, png);
}

std::string archive_pass_figures(RxArchive& archive, const std::string& pass, const std::vector<ArchiveFile>& listing)
{
    if (archive.sxtool.empty() || pass.size() < 5) return "";
    std::string stem = pass.substr(0, pass.size() - 4) + ".sx";
    std::vector<std::string> args = {archive.sxtool, "info"};
    std::string key = pass;
    for (const ArchiveFile& file : listing) {
        if (file.name.compare(0, stem.size(), stem) != 0 || spectrum_number(file.name) < 0) continue;
        args.push_back(archive.dir + "/" + file.name);
        key += "/" + listed_key(file);
    }
    {
        std::lock_guard<std::mutex> hold(archive.lock);
        if (key == archive.figures_key) return archive.figures_text;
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
            if (line.compare(0, archive.dir.size() + 1, archive.dir + "/") == 0) {
                text += line.substr(archive.dir.size() + 1) + ":";
            } else if (line.find("exact figures:") != std::string::npos || line.find("present chunks:") != std::string::npos) {
                size_t value = line.find_first_not_of(' ', line.find(':') + 1);
                text += " " + (value == std::string::npos ? std::string() : line.substr(value)) + "\n";
            }
        }
    } else if (args.size() == 2) {
        text = "no spectrum file (yet)";
    }
    std::lock_guard<std::mutex> hold(archive.lock);
    archive.figures_key = key;
    archive.figures_text = text;
    return text;
}

