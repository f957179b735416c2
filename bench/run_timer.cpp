// Times short runs of commands, started directly (fork and exec, no shell), taken in
// turn so that a change in the machine's load falls on all of them alike. Prints, per
// command, the median, the lowest and the highest wall time in milliseconds.
//
//   run_timer RUNS [--remove FILE]... -- COMMAND ARGS... [-- COMMAND ARGS...]...
//
// Each FILE is removed before every run (a spectrum file a run leaves would otherwise
// turn the next run into an overwrite question). Standard input and output are /dev/null.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One run of the command; its wall time in ms, or -1 when it could not be started.
double time_once(const std::vector<char*>& command)
{
    double start = now_ms();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execv(command[0], command.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    double end = now_ms();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
    return end - start;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: run_timer RUNS [--remove FILE]... -- COMMAND ARGS... [-- COMMAND ARGS...]...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    std::vector<const char*> remove;
    std::vector<std::vector<char*>> commands;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--remove") == 0 && i + 1 < argc && commands.empty()) {
            remove.push_back(argv[++i]);
        } else if (strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else if (!commands.empty()) {
            commands.back().push_back(argv[i]);
        }
    }
    for (auto& c : commands) {
        if (c.empty()) {
            fprintf(stderr, "run_timer: an empty command\n");
            return 2;
        }
        c.push_back(nullptr);
    }
    std::vector<std::vector<double>> times(commands.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t c = 0; c < commands.size(); ++c) {
            for (const char* f : remove) unlink(f);
            double ms = time_once(commands[c]);
            if (ms < 0) {
                fprintf(stderr, "run_timer: cannot run %s\n", commands[c][0]);
                return 2;
            }
            times[c].push_back(ms);
        }
    }
    for (size_t c = 0; c < commands.size(); ++c) {
        std::vector<double>& t = times[c];
        std::sort(t.begin(), t.end());
        std::string line;
        for (char** a = commands[c].data(); *a; ++a) line += std::string(line.empty() ? "" : " ") + *a;
        printf("%.3f %.3f %.3f %s\n", t[t.size() / 2], t.front(), t.back(), line.c_str());
    }
    return 0;
}
