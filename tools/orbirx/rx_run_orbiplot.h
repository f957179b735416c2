// orbiplot's runs in a recording: the next one started when it is due, each end told and
// followed by what it calls for (a second run of a killed one, runs on the side files a
// pass left), and once a pass has no run waiting, its summary on standard output (batch).
#pragma once
#include <string>
#include <vector>

#include "rx_run.h"

// Starts the next queued run when none is going and none must wait (not while stopping).
void start_viewer(RxRun& run);

// The runs that ended since the last call, each told, followed up and its pass summarized.
void child_ended(RxRun& run);

// A side file's pass: pass-T.sp5 is pass-T.raw's; a pass is its own.
std::string pass_of(const std::string& name);

// What orbirx says of the runs that will not come (a stop): one line a name of `names`.
void tell_not_run(RxRun& run, const std::vector<std::string>& names);
