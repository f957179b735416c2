// The built binary on a pseudo-terminal, as a person at a terminal runs it: the mirror
// opens only when the emulated screen changes, the terminal gets its settings and its
// own screen back on every way out (normal end, option error, signals), standard output
// written meanwhile comes back after the mirror closes, and redirected output never
// carries an escape sequence.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace {

const std::string enter_alternate = "\x1b[?1049h";
const std::string leave_alternate = "\x1b[?1049l";

struct Step {
    std::string wait_for;   // text the terminal must have received (since the last step)
    std::string type;       // then bytes typed at the terminal
    int signal_number;      // or a signal sent to the program
    int rows, columns;      // or a new window size (0: none)
};

struct TerminalRun {
    int status;              // exit status, or 128 + signal
    std::string screen;      // every byte the terminal received
    bool steps_done;         // every step's text arrived
    bool restored;           // the terminal's line settings were back after the run
};

// Runs orbiplot with a pseudo-terminal as its controlling terminal. Standard output goes
// to the terminal, or to `out_file` when given. Never hangs: a step whose text does not
// come within 20 s ends the program and the run reports steps_done false.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const std::string& cwd, const std::vector<Step>& steps, int rows = 40, int columns = 100,
                            const std::string& out_file = "")
{
    TerminalRun r{-1, "", true, false};
    int master = -1, slave = -1;
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return r;
    struct termios before;
    tcgetattr(slave, &before);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        int out = out_file.empty() ? slave : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(slave, 2);
        close(master);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8"};
        environment.insert(environment.end(), env.begin(), env.end());
        exec_orbiplot(args, environment, cwd);
    }
    size_t step = 0, seen_from = 0;
    int wait_status = 0;
    bool exited = false;
    int quiet_polls = 0;
    time_t step_deadline = time(nullptr) + 20;
    while (!exited || quiet_polls < 1) {
        struct pollfd p = {master, POLLIN, 0};
        int ready = poll(&p, 1, 20);
        if (ready > 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                r.screen.append(buffer, size_t(n));
                quiet_polls = 0;
                continue;
            }
        }
        if (exited) {
            ++quiet_polls;
            continue;
        }
        if (step < steps.size() && r.screen.find(steps[step].wait_for, seen_from) != std::string::npos) {
            const Step& s = steps[step];
            seen_from = r.screen.size();
            if (!s.type.empty() && write(master, s.type.data(), s.type.size()) < 0) {}
            if (s.signal_number) kill(pid, s.signal_number);
            if (s.rows) {
                struct winsize now = {};
                now.ws_row = static_cast<unsigned short>(s.rows);
                now.ws_col = static_cast<unsigned short>(s.columns);
                ioctl(master, TIOCSWINSZ, &now);
            }
            ++step;
            step_deadline = time(nullptr) + 20;
        }
        if (waitpid(pid, &wait_status, WNOHANG) == pid) {
            exited = true;
            continue;
        }
        if (time(nullptr) > step_deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            exited = true;
            r.steps_done = false;
        }
    }
    if (step < steps.size()) r.steps_done = false;
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    struct termios after;
    tcgetattr(slave, &after);
    r.restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    close(slave);
    close(master);
    return r;
}

class TerminalRuns : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        write_file(scratch_file("empty.raw"), "no frames in here");
    }
};

// What the terminal shows after the mirror has gone: the bytes after the last leave.
std::string after_mirror(const std::string& screen)
{
    size_t at = screen.rfind(leave_alternate);
    return at == std::string::npos ? "" : screen.substr(at);
}

}  // namespace

TEST_F(TerminalRuns, UsageAndOptionErrorNeverOpenTheMirrorAndLeaveTheTerminalAsItWas)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"usage", {}, 1, "usage:   orbiplot ["},
        {"usage with options only", {"/b"}, 1, "usage:   orbiplot ["},
        {"option error", {"/x", "empty.raw"}, 121, "orbiplot: unknown switch /x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun r = run_on_terminal(c.args, {}, scratch, {});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.screen.find(c.text), std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find(enter_alternate), std::string::npos) << "no empty screen may flash";
        EXPECT_TRUE(r.restored);
    }
}

TEST_F(TerminalRuns, MessagesWrittenWhileMirroredComeBackAfterIt)
{
    // The first name fails before the screen changes: its message goes straight to the
    // terminal and its unfinished line is written again after the mirror.
    TerminalRun r = run_on_terminal({"nofile", "empty.raw", "nofile2"}, {}, scratch, {{"key", "x", 0, 0, 0}});
    EXPECT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.restored);
    ASSERT_NE(r.screen.find(enter_alternate), std::string::npos);
    std::string after = after_mirror(r.screen);
    size_t line = after.find("could not open file nofilecould not open file nofile2orbiplot version 6-Apr-93.");
    EXPECT_NE(line, std::string::npos) << after;
    EXPECT_NE(after.find("Spectrum extractor for SPECT and PHOTO packets.\r\n"), std::string::npos) << after;
}

TEST_F(TerminalRuns, EverySignalThatEndsTheRunPutsTheTerminalBack)
{
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(sig);
        TerminalRun r = run_on_terminal({"empty.raw"}, {}, scratch, {{"key", "", sig, 0, 0}});
        EXPECT_TRUE(r.steps_done);
        EXPECT_EQ(r.status, 128 + sig) << "the signal's own action follows the restore";
        EXPECT_NE(r.screen.rfind(leave_alternate), std::string::npos);
        EXPECT_GT(r.screen.rfind(leave_alternate), r.screen.rfind(enter_alternate));
        EXPECT_TRUE(r.restored);
    }
}

TEST_F(TerminalRuns, ASmallTerminalShowsWhatFitsAndAResizeRedraws)
{
    // Below 80x24 the view shows the top left and says what size it needs. "press a key"
    // is on row 23, beyond 20 rows: it comes only with the redraw after the resize.
    std::vector<Step> steps = {{"fits", "", 0, 40, 100}, {"key", "x", 0, 0, 0}};
    TerminalRun r = run_on_terminal({"empty.raw"}, {}, scratch, steps, 20, 60);
    EXPECT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("showing what fits: needs 80x24, terminal 60x20"), std::string::npos);
    EXPECT_TRUE(r.restored);
}

TEST_F(TerminalRuns, TheBreakKeyDuringAKeyWaitIsShownAtOnceAndTheWaitGoesOn)
{
    // A file without frames waits for a key; Ctrl-C there is the break key. Its message
    // must reach the terminal before any other key is typed, and the wait must go on:
    // only the plain key after it ends the run.
    for (const char* size : {"80x24", "100x40"}) {
        SCOPED_TRACE(size);
        int rows = size[0] == '8' ? 24 : 40, columns = size[0] == '8' ? 80 : 100;
        std::vector<Step> steps = {{"press a key", "\x03", 0, 0, 0}, {"Ctrl-C press error", "x", 0, 0, 0}};
        TerminalRun r = run_on_terminal({"empty.raw"}, {}, scratch, steps, rows, columns);
        EXPECT_TRUE(r.steps_done) << r.screen;
        EXPECT_EQ(r.status, 0);
        size_t message = r.screen.find("Ctrl-C press error");
        ASSERT_NE(message, std::string::npos);
        EXPECT_LT(message, r.screen.rfind(leave_alternate)) << "shown while the mirror was still open";
        EXPECT_TRUE(r.restored);
    }
}

TEST_F(TerminalRuns, RedirectedOutputKeepsItsExactBytes)
{
    std::string out = scratch_file("out.txt");
    TerminalRun r = run_on_terminal({"nofile"}, {}, scratch, {}, 40, 100, out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(out),
              "could not open file nofileorbiplot version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.\n");
    EXPECT_TRUE(r.restored) << "the keyboard was read raw from the terminal all the same";
}

TEST_F(TerminalRuns, TheMirrorCanBeTurnedOff)
{
    TerminalRun r = run_on_terminal({"nofile"}, {"ORBIPLOT_TERMINAL=off"}, scratch, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.find('\x1b'), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("could not open file nofileorbiplot version"), std::string::npos);
}
