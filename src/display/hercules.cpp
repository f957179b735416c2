// Placeholder until the Hercules card model lands: the flag and the calls exist.
#include "display/hercules.h"

int16_t hercules_active = 0;

void hercules_graphics_on()
{
    hercules_active = 1;
}

void hercules_text_on()
{
    hercules_active = 0;
}

void hercules_print(const char*)
{
}

void hercules_line(int16_t, int16_t, int16_t, int16_t)
{
}

void reset_hercules()
{
    hercules_active = 0;
}
