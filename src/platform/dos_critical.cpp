// Critical-error delivery. Until the DOS event handlers land this raises nothing: every
// host failure is a plain failure of the call.
#include "platform/dos_critical.h"

CriticalAction dos_critical_error(int, DosOperation, const char*)
{
    return CriticalAction::fail;
}

int dos_injected_fault(DosOperation, const char*)
{
    return 0;
}

void reset_dos_critical()
{
}
