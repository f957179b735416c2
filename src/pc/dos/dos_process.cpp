// DOS process services on a POSIX host.
#include "pc/dos/dos_process.h"

#include <csignal>
#include <cstdlib>

#include "pc/machine.h"

namespace {

// Break and critical-error handlers are held here for the whole process; a raised break only sets
// a flag, and its handler runs at the next service entry.
BreakVector break_vector = nullptr;
CriticalErrorVector critical_error_vector = nullptr;
constexpr int max_exit_hooks = 8;
ExitHook exit_hooks[max_exit_hooks];
int exit_hook_count = 0;

}  // namespace

volatile sig_atomic_t dos_break_pending = 0;

const char* dos_getenv(const char* name)
{
    return getenv(name);
}

int dos_major_version()
{
    return machine.dos_major;
}

void dos_set_break_vector(BreakVector handler)
{
    break_vector = handler;
}

void dos_set_critical_error_vector(CriticalErrorVector handler)
{
    critical_error_vector = handler;
}

CriticalErrorVector dos_critical_error_vector()
{
    return critical_error_vector;
}

void dos_raise_break()
{
    dos_break_pending = 1;
}

void dos_deliver_break()
{
    while (dos_break_pending) {
        // Cleared before the call, so a service used inside the handler does not deliver the same
        // break again, while a break raised meanwhile makes the loop run once more.
        dos_break_pending = 0;
        if (break_vector) break_vector();
    }
}

void dos_add_exit_hook(ExitHook hook)
{
    for (int i = 0; i < exit_hook_count; ++i)
        if (exit_hooks[i] == hook) return;
    if (exit_hook_count < max_exit_hooks) exit_hooks[exit_hook_count++] = hook;
}

void dos_run_exit_hooks()
{
    // Last registered first, like atexit; each hook runs once.
    while (exit_hook_count > 0) {
        // The count drops before the call, so a hook that ends the process itself continues with
        // the remaining hooks instead of re-entering.
        ExitHook hook = exit_hooks[--exit_hook_count];
        hook();
    }
}

void dos_terminate(int status)
{
    dos_run_exit_hooks();
    exit(status);
}

// Exit hooks stay registered across a reset.
void reset_dos_process()
{
    break_vector = nullptr;
    critical_error_vector = nullptr;
    dos_break_pending = 0;
}
