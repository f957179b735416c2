// The shared fixture and the helpers that run the built binary as a child process.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "run/run_driver.h"

void ProgramTest::SetUp()
{
    reset_machine();
    // Fresh DOS memory holds whatever was there before: a pattern makes code that forgets
    // to clear it fail.
    machine.fresh_memory = 0xCC;
    reset_program_state();
    dos_capture_stdout(&stdout_text);
    dos_capture_stderr(&stderr_text);
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/orbiplot-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    scratch = made;
}

void ProgramTest::TearDown()
{
    reset_program_state();
    // With an error code passed in, a failed removal is dropped instead of thrown out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

namespace {

// The exit hook takes no arguments, so the text reaches it through this pointer. It is read when
// the process ends, so the string must live until then.
const std::string* reported_stdout = nullptr;

void write_exit_report()
{
    std::string all = "[stdout:" + (reported_stdout ? *reported_stdout : std::string()) + "][handles:" +
                      std::to_string(dos_open_handle_count()) + "]";
    fwrite(all.data(), 1, all.size(), stderr);
    fflush(stderr);
}

}  // namespace

void report_at_exit(const std::string* captured_stdout)
{
    reported_stdout = captured_stdout;
    dos_add_exit_hook(write_exit_report);
}

// Has to build the same text as write_exit_report: "ab" with no open handles gives
// "[stdout:ab][handles:0]".
std::string exit_report(const std::string& expected_stdout, int handles)
{
    return "[stdout:" + expected_stdout + "][handles:" + std::to_string(handles) + "]";
}

std::string screen_row(int row)
{
    // Cells lie row after row: in an 80-column mode row 2 starts at cell 160.
    return std::string(reinterpret_cast<const char*>(video.chars.data()) + size_t(row) * size_t(video.columns),
                       size_t(video.columns));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool file_exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

namespace {

// With a standard handle closed (CI may start us without standard input) a temporary
// file would get its number and be overwritten by the child's redirections.
void hold_standard_handles()
{
    // Going upward matters: open returns the lowest free number, so with the lower ones filled it
    // normally lands on fd itself, and dup2 covers any other case.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

std::string drain(int fd)
{
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    close(fd);
    return all;
}

}  // namespace

// Output goes to temporary files, not pipes, so the parent can wait for the exit first and read
// afterwards: a long output cannot fill a pipe and block the child.
ProcessResult run_orbiplot(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const std::string& cwd, const std::string* input)
{
    hold_standard_handles();
    char out_name[] = "/tmp/orbiplot-out-XXXXXX";
    char err_name[] = "/tmp/orbiplot-err-XXXXXX";
    char in_name[] = "/tmp/orbiplot-in-XXXXXX";
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    int in_fd = -1;
    if (input) {
        in_fd = mkstemp(in_name);
        if (write(in_fd, input->data(), input->size()) < 0) {}
        // The child inherits this file offset; without the rewind it would start reading at the
        // end of the input.
        lseek(in_fd, 0, SEEK_SET);
    }
    pid_t pid = fork();
    if (pid == 0) {
        int in = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), env.begin(), env.end());
        exec_orbiplot(args, environment, cwd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult r;
    // A child killed by signal 11 is reported as 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through the same open files, which left their shared offsets at the end.
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.out = drain(out_fd);
    r.err = drain(err_fd);
    unlink(out_name);
    unlink(err_name);
    if (in_fd >= 0) {
        close(in_fd);
        unlink(in_name);
    }
    return r;
}

namespace {

std::vector<uint8_t> script;   // keys still to come, one per wait
size_t script_next = 0;

// Only a waiting call takes a key from the script. Zero comes back only from a wait after the last
// key.
int scripted_source(bool wait)
{
    if (!wait) return 1;
    if (script_next == script.size()) return 0;
    keyboard_push(&script[script_next++], 1);
    return 1;
}

}  // namespace

void type_during_wait(const std::vector<uint8_t>& keys)
{
    script = keys;
    script_next = 0;
    keyboard_attach_source(scripted_source);
}

void exec_orbiplot(const std::vector<std::string>& args, std::vector<std::string> environment, const std::string& cwd)
{
    // _exit, unlike exit, skips the exit handlers and stdio buffers that the fork copied from the
    // test process.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> envp, argv;
    // The pointers refer into the strings themselves, so neither vector of strings may change
    // between here and execve.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = ORBIPLOT_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
}
