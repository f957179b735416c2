// The log record appended after each spectrum's statistics.
#pragma once

void append_log_record();
