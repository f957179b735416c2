// orbiplot: spectrum extractor for the SPECT and PHOTO frames of AX.25 KISS captures.
// The entry point sets up the emulated machine from ORBIPLOT_MACHINE, attaches the host
// (keyboard source, terminal) and hands the command line to the run.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "format/environment.h"
#include "host/break_key.h"
#include "host/host.h"
#include "pc/dos/dos_process.h"
#include "pc/machine.h"
#include "run/run_driver.h"

namespace {

// A closed standard handle would be handed out again by the next open, and a capture
// file would then be read as keys or written to as standard output: hold each closed one
// with /dev/null.
void hold_standard_handles()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    hold_standard_handles();
    reset_machine();
    if (const char* text = dos_getenv(machine_variable)) {
        char error[256];
        if (!parse_machine_settings(text, error, sizeof error)) {
            fprintf(stderr, "orbiplot: bad %s: %s\n", machine_variable, error);
            fprintf(stderr, "orbiplot: %s takes adapter=vga|ega|cga|hercules|none,dos=2..9,memory=0..61440\n",
                    machine_variable);
            return 2;
        }
    }
    reset_program_state();
    if (!host_dos_events_attach()) return 2;
    host_attach();
    int status = run(argc, argv);
    dos_terminate(status);
}
