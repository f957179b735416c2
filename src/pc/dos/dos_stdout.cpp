// Standard output and standard error (DOS handles 1 and 2; dos_files.h): written to the
// host's, routed onto the emulated screen through the console device while the host says
// standard output is the screen, or collected by a test; standard error held while the
// terminal shows the screen.
#include "pc/dos/dos_stdout.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "pc/dos/dos_console.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_process.h"

namespace {

std::string* stdout_sink = nullptr;
StdoutRoute stdout_route = nullptr;
std::string* stderr_sink = nullptr;
std::string stderr_held;               // standard error while the terminal shows the screen
bool stderr_holding = false;           // dos_hold_stderr

// Standard output may be a non-blocking descriptor shared with another process.
void wait_until_writable()
{
    struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

void write_stderr(const char* from, size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDERR_FILENO, from, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere else to say it
        from += n;
        count -= size_t(n);
    }
}

}  // namespace

void dos_stdout_write(const void* data, size_t count)
{
    dos_service_entry();
    const uint8_t* from = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool routed = false;
    while (done < count) {
        int err = dos_injected_fault(DosOperation::stdout_write, nullptr);
        if (!err) {
            if (stdout_sink) {
                stdout_sink->append(reinterpret_cast<const char*>(from + done), count - done);
                return;
            }
            if (stdout_route && !routed) {
                routed = true;
                if (stdout_route(from, count)) {
                    dos_console_write(from, count);
                    return;
                }
            }
            ssize_t n = write(STDOUT_FILENO, from + done, count - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                wait_until_writable();
                continue;
            }
            err = n == 0 ? ENOSPC : errno;
        }
        // Retry writes the rest again; ignore and fail both drop it (there is no caller
        // to tell), and only what really went out counts.
        if (dos_critical_error(err, DosOperation::stdout_write, nullptr) != CriticalAction::retry) return;
    }
}

void dos_stdout_text(const char* text)
{
    dos_stdout_write(text, strlen(text));
}

void dos_printf(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        dos_stdout_write(small, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    dos_stdout_write(big.data(), size_t(n));
}

void dos_capture_stdout(std::string* sink)
{
    stdout_sink = sink;
}

void dos_stderr_text(const char* text)
{
    if (stderr_sink) {
        stderr_sink->append(text);
        return;
    }
    // The mirror's terminal would take the text into the screen it draws.
    if (stderr_holding) {
        stderr_held += text;
        return;
    }
    dos_release_stderr();
    write_stderr(text, strlen(text));
}

void dos_hold_stderr(int hold)
{
    stderr_holding = hold != 0;
    if (!stderr_holding) dos_release_stderr();
}

void dos_release_stderr()
{
    if (stderr_held.empty()) return;
    std::string text = std::move(stderr_held);
    stderr_held.clear();
    write_stderr(text.data(), text.size());
}

void dos_capture_stderr(std::string* sink)
{
    stderr_sink = sink;
}

void dos_route_stdout(StdoutRoute route)
{
    stdout_route = route;
}

void reset_dos_standard_handles()
{
    stdout_sink = nullptr;
    stdout_route = nullptr;
    stderr_sink = nullptr;
    stderr_held.clear();
    stderr_holding = false;
}
