// The host adapters around the emulated PC: where keys come from, whether the screen is
// mirrored on the terminal, snapshots. The tool's code never calls these; the entry point
// and the run driver's end-of-cycle hook do.
#pragma once

struct HostViewModule;
// Where the views that need libraries of their own come from (host/view_module.h): the
// loader of the installed program, or the table linked in.
using HostViewModuleSource = const HostViewModule* (*)(const char*& error);

// Attaches the host: standard input as the key source, the live mirror when standard
// output is a terminal, snapshots, the screen feed, the signal handlers that restore the
// terminal. `views` is asked for the mirror, snapshot and feed views only when the run
// wants one of them.
void host_attach(HostViewModuleSource views);
// Puts the terminal back and writes again what standard output said while mirrored.
// Also registered as an exit hook, so every way out runs it once.
void host_detach();

// The end of one capture file's cycle, before the file is closed: the screen as it stands
// now is the one a snapshot keeps (ORBIPLOT_PNG).
void host_file_cycle_done(const char* capture_name);
