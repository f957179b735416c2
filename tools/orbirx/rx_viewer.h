// orbiplot on each pass, one run at a time: started at the pass's first byte with the
// hand-over variable, in DIR, in the foreground of the terminal (view) or with /b added
// (batch). A pass that begins while orbiplot still shows the one before waits in a queue
// with its pipe; its run starts when the one before ends. A run killed by someone else
// is followed by a second one in batch on the recorded file, and the side files a run
// leaves (a second spectrum set aside) get runs in batch of their own. orbiplot is started by
// execve, never through a shell.
#pragma once
#include <deque>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "format/environment.h"
#include "format/lost_result_status.h"
#include "format/recording_handover.h"
#include "format/screen_handover.h"

// orbiplot's exit status when it could not write or read a result (a spectrum file, a
// log record, a side-file frame, a capture abandoned after a read error).
inline constexpr int rx_orbiplot_incomplete = lost_result_status;

// A pass waiting for its orbiplot run.
struct RxQueued {
    std::string name;    // the pass file's name inside DIR
    int read_fd;         // read end of its wake-up pipe; -1 for a second run on a finished file
    bool again = false;  // the second run of a pass whose first run was killed: batch, once recorded
    bool side = false;   // a side file (.sp<n>) the pass's run left: batch, before the next pass
};

struct Viewer {
    bool view = false;                  // live view in the terminal; otherwise batch (/b)
    bool hands_off = false;             // the terminal is not ours: orbiplot is told to leave it alone
    std::string orbiplot;               // the program's path
    std::vector<std::string> options;   // ORBIPLOT-OPTIONS
    int dir_fd = -1;                    // orbiplot runs in DIR, so its log lands there
    int keyboard_fd = -1;               // orbiplot's standard input; -1 keeps orbirx's
    int output_fd = -1;                 // orbiplot's standard output; -1 keeps orbirx's
    bool terminal_saved = false;        // `terminal` holds the keyboard terminal's settings
    struct termios terminal;            // restored after each run, should orbiplot die
    pid_t child = -1;                   // the orbiplot run, -1 when none
    std::string child_name;             // the pass it shows
    bool child_again = false;           // it is a second run
    bool child_side = false;            // it runs on a side file
    bool child_ended_by_us = false;     // orbirx has sent it SIGTERM
    bool child_superseded = false;      // ...because its file vanished: a new run shows the pass
    std::deque<RxQueued> queue;         // passes waiting for their run
    bool screen = false;                // each run sends pictures of its screen (format/screen_handover.h)
    int screen_fd = -1;                 // the read end of the present run's picture pipe (non-blocking)
};

// How a run ended.
struct RxRunEnd {
    std::string name;        // the pass it showed
    bool signaled = false;   // ended by a signal...
    int signal = 0;          // ...this one
    int status = 0;          // otherwise its exit status
    bool by_us = false;      // orbirx sent the signal
    bool again = false;      // it was a second run
    bool side = false;       // it ran on a side file
    bool superseded = false; // it read a file that vanished; another run gives the pass's results
};

// Where orbiplot is: beside this program (the directory of /proc/self/exe), else the
// first absolute PATH entry that holds an executable orbiplot. False when neither has one.
bool find_orbiplot(std::string& path);
// The same for another program of the package (sxtool).
bool find_program(const char* name, std::string& path);

// Sets up for a run: no child, empty queue.
void viewer_reset(Viewer& viewer);

// A new pass: its name and the read end of its pipe (taken over).
void viewer_enqueue(Viewer& viewer, const std::string& name, int read_fd);

// A second run of `name` in batch, on the file once it is recorded.
void viewer_enqueue_again(Viewer& viewer, const std::string& name);

// A run in batch on the side file `name`, ahead of every pass waiting (after the side
// files queued before it).
void viewer_enqueue_side(Viewer& viewer, const std::string& name);

// Starts the next queued pass when no run is going. 0 started or nothing to start, -1
// when the run could not be started (`error` says why; the pass stays recorded).
int viewer_start_next(Viewer& viewer, std::string& error);

// orbiplot in batch (/b) on several files of DIR in one run, as a batch run of the DOS
// command line takes them, without a queue or a hand-over pipe: standard input from
// viewer.keyboard_fd, standard output to viewer.output_fd as for the queued runs (in the
// child only). Waits for the run to end. 0 with `end` (its name: the first file), -1 with
// `error` when it could not be started.
int viewer_run_batch(const Viewer& viewer, const std::vector<std::string>& names, RxRunEnd& end, std::string& error);

// Ends the present run with SIGTERM, as orbirx's own doing; `superseded` when its file
// vanished and a new run takes the pass over.
void viewer_end_run(Viewer& viewer, bool superseded = false);

// Collects an ended run without waiting. True when one ended, described in `end`.
bool viewer_reap(Viewer& viewer, RxRunEnd& end);

// Closes the pipes of passes that never got their run; their names in `names`.
void viewer_drop_queue(Viewer& viewer, std::vector<std::string>& names);

// Takes `name` out of the queue (its file vanished and goes on under a new pipe).
void viewer_forget(Viewer& viewer, const std::string& name);

// The argument list and environment of orbiplot's run on `name` (without the program):
// /b in batch and for a second run; the hand-over variable when there is a pipe.
std::vector<std::string> orbiplot_arguments(const Viewer& viewer, const std::string& name, bool batch = false);
std::vector<std::string> orbiplot_environment(char** current, int read_fd, const std::string& name,
                                              bool hands_off = false, int screen_fd = -1);
