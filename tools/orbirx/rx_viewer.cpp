/*
 * Finds the programs to run and runs orbiplot as a child process, one queued capture at a time.
 * The enqueue functions fill the queue, viewer_start_next forks for its front entry when no child
 * is running, and viewer_reap collects the end and clears the child's fields, which makes room for
 * the next start. viewer_run_batch stands apart: it leaves the queue alone, takes a list of names
 * and waits for its child. A read descriptor put in the queue belongs to the viewer, which closes
 * it once the run is forked or the entry is dropped.
 */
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

// A folder can carry the execute bit too, hence the test for a regular file. Symbolic links are
// followed.
bool executable_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The argument and environment arrays execve takes, pointing into the words they are
// made of (which must outlive them).
struct ExecWords {
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Takes both vectors by reference because the result points into their strings; changing them
// before execve would leave the pointers dangling. It runs before the fork, so that the child need
// not allocate memory. The closing nulls are how execve finds the end of each array.
ExecWords exec_words(std::vector<std::string>& args, std::vector<std::string>& environment)
{
    ExecWords words;
    for (std::string& a : args) words.argv.push_back(a.data());
    words.argv.push_back(nullptr);
    for (std::string& e : environment) words.envp.push_back(e.data());
    words.envp.push_back(nullptr);
    return words;
}

// In the child, from fork to execve (async-signal-safe calls only): the signals a new
// program starts with, DIR as its folder, standard input and output as given (-1 keeps
// orbirx's). False when one of them could not be set.
bool child_prepare(int dir_fd, int input_fd, int output_fd)
{
    // Blocked and ignored signals outlast execve: without this orbiplot would start with orbirx's
    // mask, and a SIGTERM blocked there would not end it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (fchdir(dir_fd) != 0) return false;
    if (input_fd >= 0 && dup2(input_fd, STDIN_FILENO) < 0) return false;
    return output_fd < 0 || dup2(output_fd, STDOUT_FILENO) >= 0;
}

[[noreturn]] void child_exec(const std::string& path, ExecWords& words)
{
    execve(path.c_str(), words.argv.data(), words.envp.data());
    const char message[] = "orbirx: cannot run orbiplot\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    // Reached only when execve failed. _exit leaves out the exit handlers and the stdio buffers
    // copied from the parent, which would otherwise be written twice.
    _exit(127);
}

}  // namespace

bool find_orbiplot(std::string& path)
{
    return find_program("orbiplot", path);
}

bool find_program(const char* name, std::string& path)
{
    char self[4096];
    // readlink writes no closing zero, so the string is built from the length it gives. A program
    // beside orbirx's own is taken before any in PATH.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string here(self, static_cast<size_t>(n));
        size_t slash = here.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = here.substr(0, slash + 1) + name;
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
    // For "/usr/bin:/bin", 13 characters long, start goes 0, 9, 14: the last entry ends at the
    // size, and the step past it ends the loop.
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') {
            std::string candidate = entry + (entry.back() == '/' ? "" : "/") + name;
            if (executable_file(candidate)) {
                path = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// Closes the queue's descriptors but only forgets a child, without a signal or a wait, so a run
// still going must be ended and reaped before.
void viewer_reset(Viewer& viewer)
{
    std::vector<std::string> ignored;
    viewer_drop_queue(viewer, ignored);
    viewer.child = -1;
    viewer.child_name.clear();
    viewer.child_again = false;
    viewer.child_side = false;
    viewer.child_ended_by_us = false;
    viewer.child_superseded = false;
}

// Hands read_fd over to the viewer; the caller must not close it afterwards.
void viewer_enqueue(Viewer& viewer, const std::string& name, int read_fd)
{
    viewer.queue.push_back(RxQueued{name, read_fd, false});
}

// Goes to the back without a descriptor, and will run in batch mode.
void viewer_enqueue_again(Viewer& viewer, const std::string& name)
{
    viewer.queue.push_back(RxQueued{name, -1, true});
}

// Goes behind the side entries already waiting but ahead of the rest. With S1, A, B in the queue,
// S2 makes it S1, S2, A, B, so the side entries remain together at the front.
void viewer_enqueue_side(Viewer& viewer, const std::string& name)
{
    auto at = viewer.queue.begin();
    while (at != viewer.queue.end() && at->side) ++at;
    viewer.queue.insert(at, RxQueued{name, -1, false, true});
}

// Gives the words after the program's name; the caller puts that in front.
std::vector<std::string> orbiplot_arguments(const Viewer& viewer, const std::string& name, bool batch)
{
    std::vector<std::string> args = viewer.options;
    // Last, so that it wins over a /b0 among the options.
    if (!viewer.view || batch) args.push_back("/b");
    args.push_back(name);
    return args;
}

// Copies the current environment without the recording and screen variables, since descriptor
// numbers inherited from outside mean nothing in this run, and adds them again only for
// descriptors given here. The user's own terminal variable passes through unless hands_off
// replaces it. The names are compared with their equals sign, so a longer name that begins alike
// is kept.
std::vector<std::string> orbiplot_environment(char** current, int read_fd, const std::string& name, bool hands_off,
                                              int screen_fd)
{
    std::vector<std::string> environment;
    std::string screen = std::string(screen_variable) + "=";
    std::string recording = std::string(recording_variable) + "=";
    std::string terminal = std::string(terminal_variable) + "=";
    for (char** entry = current; entry && *entry; ++entry) {
        if (strncmp(*entry, recording.c_str(), recording.size()) == 0) continue;
        if (strncmp(*entry, screen.c_str(), screen.size()) == 0) continue;
        if (hands_off && strncmp(*entry, terminal.c_str(), terminal.size()) == 0) continue;
        environment.push_back(*entry);
    }
    if (read_fd >= 0) environment.push_back(recording + format_recording_handover(read_fd, name));
    // The terminal belongs to another process group: orbiplot draws nothing on it.
    if (hands_off) environment.push_back(terminal + "off");
    if (screen_fd >= 0) environment.push_back(screen + format_screen_handover(screen_fd));
    return environment;
}

// Gives 0 also when there was nothing to do, because a child is running or the queue is empty.
// After -1 the entry is gone from the queue and its descriptor closed, so a further call goes on
// to the next one.
int viewer_start_next(Viewer& viewer, std::string& error)
{
    if (viewer.child > 0 || viewer.queue.empty()) return 0;
    RxQueued next = viewer.queue.front();
    viewer.queue.pop_front();

    const bool batch = next.again || next.side;
    std::vector<std::string> args = orbiplot_arguments(viewer, next.name, batch);
    args.insert(args.begin(), viewer.orbiplot);
    // The picture pipe: orbiplot writes into it without ever waiting, and a roomy pipe
    // lets a whole picture go in at once.
    int screen[2] = {-1, -1};
    // Pictures are optional: if the pipe cannot be made, both ends stay -1 and the run starts
    // without them. Only the read end is set not to block here, so that reading pictures cannot
    // hold up orbirx, and a refused larger size is ignored.
    if (viewer.screen && pipe2(screen, O_CLOEXEC) == 0) {
        fcntl(screen[0], F_SETFL, O_NONBLOCK);
        fcntl(screen[0], F_SETPIPE_SZ, 1 << 20);
    }
    extern char** environ;
    std::vector<std::string> environment =
        orbiplot_environment(environ, next.read_fd, next.name, viewer.hands_off, screen[1]);
    // A second run, or one on a side file, is unattended even in the view: it takes no keys.
    int keyboard = batch ? open("/dev/null", O_RDONLY | O_CLOEXEC) : viewer.keyboard_fd;
    ExecWords words = exec_words(args, environment);

    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start orbiplot: ") + strerror(errno);
        if (next.read_fd >= 0) close(next.read_fd);
        if (keyboard >= 0 && keyboard != viewer.keyboard_fd) close(keyboard);
        if (screen[0] >= 0) close(screen[0]);
        if (screen[1] >= 0) close(screen[1]);
        return -1;
    }
    if (pid == 0) {
        if (!child_prepare(viewer.dir_fd, keyboard, viewer.output_fd)) _exit(127);
        // The read end is the one descriptor orbiplot inherits on purpose.
        if (next.read_fd >= 0 && fcntl(next.read_fd, F_SETFD, 0) != 0) _exit(127);
        // Clears close-on-exec on the write end too, so it outlasts execve. Doing this after the
        // fork changes the child's descriptors alone; the parent's copies keep the flag.
        if (screen[1] >= 0 && fcntl(screen[1], F_SETFD, 0) != 0) _exit(127);
        child_exec(viewer.orbiplot, words);
    }
    if (next.read_fd >= 0) close(next.read_fd);
    if (keyboard >= 0 && keyboard != viewer.keyboard_fd) close(keyboard);
    // The parent's copy of the write end must go, or the reader would never see the end of the
    // stream when orbiplot exits.
    if (screen[1] >= 0) close(screen[1]);
    // The pipe of the run before is kept until this point, so its last pictures could still be
    // read after the reap; what is left in it is now lost.
    if (viewer.screen_fd >= 0) close(viewer.screen_fd);
    viewer.screen_fd = screen[0];
    viewer.child = pid;
    viewer.child_name = next.name;
    viewer.child_again = next.again;
    viewer.child_side = next.side;
    viewer.child_ended_by_us = false;
    viewer.child_superseded = false;
    return 0;
}

// Blocks until the child has ended, and gives 0 however it ended; the caller must look in `end`.
// Only the first name is recorded there.
int viewer_run_batch(const Viewer& viewer, const std::vector<std::string>& names, RxRunEnd& end, std::string& error)
{
    std::vector<std::string> args = viewer.options;
    args.push_back("/b");  // last among the options, so that it wins over a /b0
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.begin(), viewer.orbiplot);
    extern char** environ;
    std::vector<std::string> environment = orbiplot_environment(environ, -1, "", viewer.hands_off);
    ExecWords words = exec_words(args, environment);
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start orbiplot: ") + strerror(errno);
        return -1;
    }
    if (pid == 0) {
        if (!child_prepare(viewer.dir_fd, viewer.keyboard_fd, viewer.output_fd)) _exit(127);
        child_exec(viewer.orbiplot, words);
    }
    int status = 0;
    // A signal caught by orbirx can interrupt the wait, which is then taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end = RxRunEnd{};
    end.name = names.empty() ? "" : names.front();
    end.signaled = WIFSIGNALED(status);
    end.signal = end.signaled ? WTERMSIG(status) : 0;
    // The status is 0 for a run killed by a signal too, so `signaled` has to be looked at before
    // it is taken as success.
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return 0;
}

// Only asks the child to end; it stays the current one until viewer_reap collects it. Once set,
// superseded is not taken back by a later call with false.
void viewer_end_run(Viewer& viewer, bool superseded)
{
    if (viewer.child <= 0) return;
    kill(viewer.child, SIGTERM);
    viewer.child_ended_by_us = true;
    viewer.child_superseded = viewer.child_superseded || superseded;
}

bool viewer_reap(Viewer& viewer, RxRunEnd& end)
{
    if (viewer.child <= 0) return false;
    int status = 0;
    pid_t pid = waitpid(viewer.child, &status, WNOHANG);
    // waitpid gives 0 while the child is still running and -1 on an error; in both cases the
    // child's fields stay as they are.
    if (pid != viewer.child) return false;
    end = RxRunEnd{};
    end.name = viewer.child_name;
    end.signaled = WIFSIGNALED(status);
    end.signal = end.signaled ? WTERMSIG(status) : 0;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    end.by_us = viewer.child_ended_by_us;
    end.again = viewer.child_again;
    end.side = viewer.child_side;
    end.superseded = viewer.child_superseded;
    // A run that died in the middle of its view leaves the terminal as it had set it.
    if (viewer.terminal_saved && (end.signaled || end.status != 0)) {
        // The terminal settings belong to the device and outlive the process that changed them, so
        // the saved ones are put back.
        tcsetattr(viewer.keyboard_fd >= 0 ? viewer.keyboard_fd : STDIN_FILENO, TCSANOW, &viewer.terminal);
        if (viewer.view && isatty(STDOUT_FILENO)) {
            // Ends colours, shows the cursor and leaves the alternate screen.
            const char reset[] = "\033[0m\033[?25h\033[?1049l\r\n";
            ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
            (void)ignored;
        }
    }
    // Cleared only after `end` has taken its copies; from here viewer_start_next may start another
    // run.
    viewer.child = -1;
    viewer.child_name.clear();
    viewer.child_again = false;
    viewer.child_side = false;
    viewer.child_ended_by_us = false;
    viewer.child_superseded = false;
    return true;
}

// Adds to `names` without emptying it first, in queue order, so the caller can tell which captures
// were not run. A running child is not touched.
void viewer_drop_queue(Viewer& viewer, std::vector<std::string>& names)
{
    for (RxQueued& queued : viewer.queue) {
        names.push_back(queued.name);
        if (queued.read_fd >= 0) close(queued.read_fd);
    }
    viewer.queue.clear();
}

// Takes out every entry of this name, whatever its kind, but leaves a run already started alone.
void viewer_forget(Viewer& viewer, const std::string& name)
{
    for (auto it = viewer.queue.begin(); it != viewer.queue.end();) {
        if (it->name != name) {
            ++it;
            continue;
        }
        if (it->read_fd >= 0) close(it->read_fd);
        // erase gives the entry after the removed one, so the iterator is not moved on here.
        it = viewer.queue.erase(it);
    }
}
