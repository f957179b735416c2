// SIGINT as the break key. The signal handler only sets the pending flag, which is safe
// in a handler; the break handler itself runs later, inside a DOS service, where it may
// write to the screen. SA_RESTART keeps the host calls of the interrupted service going.
#include "host/break_key.h"

#include <csignal>
#include <cstdio>

#include "format/environment.h"
#include "pc/dos/dos_critical.h"
#include "pc/dos/dos_process.h"

namespace {

void on_sigint(int)
{
    dos_raise_break();
}

}  // namespace

void break_key_attach()
{
    struct sigaction action = {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

int host_dos_events_attach()
{
    break_key_attach();
    const char* text = dos_getenv(fault_variable);
    if (!text) return 1;
    char error[256];
    if (parse_fault_settings(text, error, sizeof error)) return 1;
    fprintf(stderr, "orbiplot: %s: %s\n", fault_variable, error);
    return 0;
}
