// The log record appended after each spectrum's statistics.
#pragma once

// Appends the working path, the statistics line of the work buffer and the header text
// (or "header not found"), each ended by CR LF, to the log file, else to "picture.log"
// when the log name is empty or cannot be opened. Nothing is reported on failure.
void append_log_record();
