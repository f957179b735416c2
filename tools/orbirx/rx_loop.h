// The run of orbirx: the source, the recorder and orbiplot's runs joined by one poll
// loop that sleeps until a byte, a deadline (gap, flush, retry) or a signal comes.
#pragma once
#include "rx_command_line.h"

// Runs orbirx with parsed options. An RxStatus.
int orbirx_run(const RxOptions& options);
