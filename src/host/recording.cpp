// The recorder's pipe holds a byte for each append to the capture; its end is the end of
// the recording. The wait sleeps in poll() on the pipe and the keyboard together (the
// host's wait, given at attach), and only a read that found nothing new comes here, so
// reading a growing file costs nothing per byte.
#include "host/recording.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/recording_handover.h"
#include "pc/dos/dos_files.h"

namespace {

struct RecorderPipe {
    int fd = -1;  // the read end; -1 once the recording has ended
    RecorderWait wait = nullptr;
};

RecorderPipe recorder_pipe;

void close_pipe(RecorderPipe& pipe)
{
    if (pipe.fd >= 0) close(pipe.fd);
    pipe.fd = -1;
}

// Takes the wake-ups waiting in the pipe. True when there were any or the pipe has ended;
// either way the file is worth reading again. The read only comes after poll() found the
// pipe ready, so it cannot block, and the descriptor's flags (shared with the recorder)
// stay as they are.
bool take_wakeups(RecorderPipe& pipe)
{
    struct pollfd p = {pipe.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    uint8_t sink[512];
    ssize_t n = read(pipe.fd, sink, sizeof sink);
    if (n > 0) return true;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    close_pipe(pipe);
    return true;
}

int wait_for_news(void* user)
{
    RecorderPipe& pipe = *static_cast<RecorderPipe*>(user);
    if (pipe.fd < 0) return 1;
    pipe.wait(pipe.fd);
    return take_wakeups(pipe);
}

int still_growing(void* user)
{
    return static_cast<RecorderPipe*>(user)->fd >= 0;
}

void release(void* user)
{
    close_pipe(*static_cast<RecorderPipe*>(user));
}

// Standard input is the keyboard and output is never read: only a pipe's read end that
// is none of them is the recorder's.
bool is_pipe_read_end(int fd)
{
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

int host_attach_recording(const char* text, RecorderWait wait)
{
    // An earlier recording of this process is over: its pipe goes with the old source.
    dos_set_growing_file(nullptr, GrowthSource{});
    RecordingHandover handover;
    if (!wait || !parse_recording_handover(text, &handover) || !is_pipe_read_end(handover.fd)) return 0;
    fcntl(handover.fd, F_SETFD, FD_CLOEXEC);
    recorder_pipe.fd = handover.fd;
    recorder_pipe.wait = wait;
    return dos_set_growing_file(handover.path.c_str(),
                                GrowthSource{wait_for_news, still_growing, release, &recorder_pipe});
}
