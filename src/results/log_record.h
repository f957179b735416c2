// The log record appended after each spectrum's statistics.
#pragma once
#include <cstdint>
#include <span>

// Appends the working path, the statistics line (as the statistics left it in the work
// buffer, without its zero) and the header text (or "header not found"), each ended by
// CR LF, to the log file, else to "picture.log" when the log name is empty or cannot be
// opened. The screen shows nothing of a failure; a record that did not reach the log
// whole is a lost result (common/lost_results.h).
void append_log_record(std::span<const uint8_t> statistics_line);
