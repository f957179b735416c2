// Placeholder until the DOS event handlers land.
#include "console/dos_events.h"

void break_handler()
{
}

int critical_error_handler(uint16_t, uint16_t, const uint8_t*)
{
    return 3;
}
