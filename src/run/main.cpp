// orbiplot: spectrum extractor for the SPECT and PHOTO frames of AX.25 KISS captures.
#include <cstdio>

#include "platform/break_key.h"
#include "platform/dos_process.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "run/run_driver.h"

int main(int argc, char** argv)
{
    reset_machine();
    if (const char* text = dos_getenv(machine_variable)) {
        char error[256];
        if (!parse_machine_settings(text, error, sizeof error)) {
            fprintf(stderr, "orbiplot: %s: %s\n", machine_variable, error);
            return 2;
        }
    }
    reset_program_state();
    set_invocation_path(argc > 0 ? argv[0] : "orbiplot");
    if (!host_dos_events_attach()) return 2;
    host_attach();
    int status = run(argc, argv);
    dos_terminate(status);
}
