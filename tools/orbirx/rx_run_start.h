// The start of a run, before the loop: view or batch (decided before anything is
// printed, so that nothing stops a run in the background), DIR opened or made and shown
// writable, orbiplot found and its runs set up; then, once the loop's signals are
// blocked, the web pages served and the source opened.
#pragma once
#include "rx_run.h"

// Mode, DIR, orbiplot. rx_ok, or the RxStatus to end with (the reason said).
int start_run(RxRun& run);

// The web pages (--http) and the first attempt at the source; the server's threads
// inherit the signal mask in force. rx_ok, or the RxStatus to end with (said).
int start_source(RxRun& run);
