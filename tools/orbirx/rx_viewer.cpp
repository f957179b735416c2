#include "rx_viewer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool executable_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool find_orbiplot(std::string& path)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string here(self, static_cast<size_t>(n));
        size_t slash = here.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = here.substr(0, slash + 1) + "orbiplot";
            if (executable_file(beside)) {
                path = beside;
                return true;
            }
        }
    }
    // Relative PATH entries (and the empty one, the current directory) are passed over:
    // what runs must not depend on where orbirx was started.
    const char* search = getenv("PATH");
    std::string entries = search ? search : "";
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') {
            std::string candidate = entry + (entry.back() == '/' ? "" : "/") + "orbiplot";
            if (executable_file(candidate)) {
                path = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

void viewer_reset(Viewer& viewer)
{
    std::vector<std::string> ignored;
    viewer_drop_queue(viewer, ignored);
    viewer.child = -1;
    viewer.child_name.clear();
}

void viewer_enqueue(Viewer& viewer, const std::string& name, int read_fd)
{
    viewer.queue.push_back(RxQueued{name, read_fd});
}

std::vector<std::string> orbiplot_arguments(const Viewer& viewer, const std::string& name)
{
    std::vector<std::string> args = viewer.options;
    // Last, so that it wins over a /b0 among the options.
    if (!viewer.view) args.push_back("/b");
    args.push_back(name);
    return args;
}

std::vector<std::string> orbiplot_environment(char** current, int read_fd, const std::string& name)
{
    std::vector<std::string> environment;
    std::string prefix = std::string(rx_recording_variable) + "=";
    for (char** entry = current; entry && *entry; ++entry)
        if (strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.push_back(*entry);
    environment.push_back(prefix + std::to_string(read_fd) + ":" + name);
    return environment;
}

int viewer_start_next(Viewer& viewer, std::string& error)
{
    if (viewer.child > 0 || viewer.queue.empty()) return 0;
    RxQueued next = viewer.queue.front();
    viewer.queue.pop_front();

    std::vector<std::string> args = orbiplot_arguments(viewer, next.name);
    args.insert(args.begin(), viewer.orbiplot);
    extern char** environ;
    std::vector<std::string> environment = orbiplot_environment(environ, next.read_fd, next.name);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start orbiplot: ") + strerror(errno);
        close(next.read_fd);
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to execve.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (fchdir(viewer.dir_fd) != 0) _exit(127);
        if (viewer.keyboard_fd >= 0 && dup2(viewer.keyboard_fd, STDIN_FILENO) < 0) _exit(127);
        // The read end is the one descriptor orbiplot inherits on purpose.
        if (fcntl(next.read_fd, F_SETFD, 0) != 0) _exit(127);
        execve(viewer.orbiplot.c_str(), argv.data(), envp.data());
        const char message[] = "orbirx: cannot run orbiplot\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        _exit(127);
    }
    close(next.read_fd);
    viewer.child = pid;
    viewer.child_name = next.name;
    return 0;
}

bool viewer_reap(Viewer& viewer, std::string& how)
{
    if (viewer.child <= 0) return false;
    int status = 0;
    pid_t pid = waitpid(viewer.child, &status, WNOHANG);
    if (pid != viewer.child) return false;
    how.clear();
    if (WIFSIGNALED(status)) {
        how = std::string("orbiplot on ") + viewer.child_name + " ended by signal " + std::to_string(WTERMSIG(status)) +
              " (" + strsignal(WTERMSIG(status)) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        how = std::string("orbiplot on ") + viewer.child_name + " ended with status " + std::to_string(WEXITSTATUS(status));
    }
    // A run that died in the middle of its view leaves the terminal as it had set it.
    if (viewer.terminal_saved && !how.empty()) {
        tcsetattr(viewer.keyboard_fd >= 0 ? viewer.keyboard_fd : STDIN_FILENO, TCSANOW, &viewer.terminal);
        if (viewer.view && isatty(STDOUT_FILENO)) {
            const char reset[] = "\033[0m\033[?25h\033[?1049l\r\n";
            ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
            (void)ignored;
        }
    }
    viewer.child = -1;
    viewer.child_name.clear();
    return true;
}

void viewer_drop_queue(Viewer& viewer, std::vector<std::string>& names)
{
    for (RxQueued& queued : viewer.queue) {
        names.push_back(queued.name);
        close(queued.read_fd);
    }
    viewer.queue.clear();
}
