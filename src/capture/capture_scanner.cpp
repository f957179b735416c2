// Placeholder until the scanner lands.
#include "capture/capture_scanner.h"

long scan_capture(int)
{
    return 0;
}
