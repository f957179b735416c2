// Placeholder until the log record lands.
#include "results/log_record.h"

void append_log_record()
{
}
