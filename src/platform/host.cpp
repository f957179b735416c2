// Host attachment: keys from standard input. The terminal mirror and the terminal
// keyboard plug in here when standard output and input are a terminal.
#include "platform/host.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/dos_process.h"
#include "platform/keyboard.h"
#include "platform/snapshot_png.h"

namespace {

// Standard input that is not a terminal: every byte is a key, LF taken as Enter.
int stdin_source(bool wait)
{
    for (;;) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, wait ? -1 : 0);
        if (r < 0 && errno == EINTR) {
            if (!wait) return 1;
            continue;
        }
        if (r < 0 || (p.revents & POLLNVAL)) return 0;
        if (r == 0) return 1;
        uint8_t buffer[256];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n') buffer[i] = 13;
        keyboard_push(buffer, size_t(n));
        return 1;
    }
}

}  // namespace

void host_attach()
{
    keyboard_attach_source(stdin_source);
    dos_add_exit_hook(host_detach);
}

void host_detach()
{
}

void host_file_cycle_done(const char* capture_name)
{
    snapshot_file_cycle_done(capture_name);
}
