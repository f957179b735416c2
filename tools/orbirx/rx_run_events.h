// What the recorder says of its operations, taken by the run: its notes told, moved
// and new files handed to orbiplot's runs (a run on a file that vanished ended), the end
// of a pass, a lost DIR; and the end of the recording. Used by the loop and the source.
#pragma once
#include "rx_run.h"

// The recorder's notes, moved and new files, the end of a pass (`events` holds
// rx_event_ended), a lost DIR (rx_event_failed); orbiplot's next run started when due.
void take_events(RxRun& run, int events);

// No more bytes from the source. `now` (a stop) also closes every pass after one last
// try of what it holds; otherwise held bytes still go out.
void stop_recording(RxRun& run, bool now);
