// orbiplot on each pass, one run at a time: started at the pass's first byte with the
// hand-over variable, in DIR, in the foreground of the terminal (view) or with /b added
// (batch). A pass that begins while orbiplot still shows the one before waits in a queue
// with its pipe; its run starts when the one before ends. orbiplot is started by execve,
// never through a shell.
#pragma once
#include <deque>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

inline constexpr char rx_recording_variable[] = "ORBIPLOT_RECORDING";

// A pass waiting for its orbiplot run.
struct RxQueued {
    std::string name;  // the pass file's name inside DIR
    int read_fd;       // read end of its wake-up pipe
};

struct Viewer {
    bool view = false;                  // live view in the terminal; otherwise batch (/b)
    std::string orbiplot;               // the program's path
    std::vector<std::string> options;   // ORBIPLOT-OPTIONS
    int dir_fd = -1;                    // orbiplot runs in DIR, so its log lands there
    int keyboard_fd = -1;               // orbiplot's standard input; -1 keeps orbirx's
    bool terminal_saved = false;        // `terminal` holds the keyboard terminal's settings
    struct termios terminal;            // restored after each run, should orbiplot die
    pid_t child = -1;                   // the orbiplot run, -1 when none
    std::string child_name;             // the pass it shows
    std::deque<RxQueued> queue;         // passes waiting for their run
};

// Where orbiplot is: beside this program (the directory of /proc/self/exe), else the
// first absolute PATH entry that holds an executable orbiplot. False when neither has one.
bool find_orbiplot(std::string& path);

// Sets up for a run: no child, empty queue.
void viewer_reset(Viewer& viewer);

// A new pass: its name and the read end of its pipe (taken over).
void viewer_enqueue(Viewer& viewer, const std::string& name, int read_fd);

// Starts the next queued pass when no run is going. 0 started or nothing to start, -1
// when the run could not be started (`error` says why; the pass stays recorded).
int viewer_start_next(Viewer& viewer, std::string& error);

// Collects an ended run without waiting. True when one ended; `how` describes an end
// other than a normal exit (empty for status 0).
bool viewer_reap(Viewer& viewer, std::string& how);

// Closes the pipes of passes that never got their run; their names in `names`.
void viewer_drop_queue(Viewer& viewer, std::vector<std::string>& names);

// The argument list and environment of orbiplot's run on `name` (without the program).
std::vector<std::string> orbiplot_arguments(const Viewer& viewer, const std::string& name);
std::vector<std::string> orbiplot_environment(char** current, int read_fd, const std::string& name);
