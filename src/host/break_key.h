// The host side of the DOS events: SIGINT as the break key, and the fault a run of the
// binary is given for testing (ORBIPLOT_FAULT, see dos_critical.h).
#pragma once

// Makes SIGINT the break key: it marks a break (dos_raise_break) that the next console or
// file service delivers to the installed break handler, so it never ends the run. A
// terminal in raw mode sends no SIGINT; its keyboard raises the break itself.
void break_key_attach();

// break_key_attach, then the faults named by ORBIPLOT_FAULT. 1 done; 0 when the variable
// was refused, after a one-line reason on standard error.
int host_dos_events_attach();
