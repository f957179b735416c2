// The host adapters around the emulated PC: where keys come from, whether the screen is
// mirrored on the terminal, snapshots. The tool's code never calls these; the entry point
// and the run driver's end-of-cycle hook do.
#pragma once

// Attaches the host: standard input as the key source, the live mirror when standard
// output is a terminal, snapshots, the screen feed, the signal handlers that restore the
// terminal.
void host_attach();
// Puts the terminal back and writes again what standard output said while mirrored.
// Also registered as an exit hook, so every way out runs it once.
void host_detach();

// The end of one capture file's cycle, before the file is closed: the screen as it stands
// now is the one a snapshot keeps (ORBIPLOT_PNG).
void host_file_cycle_done(const char* capture_name);
