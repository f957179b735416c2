// Placeholder until the PNG snapshots land.
#include "platform/snapshot_png.h"

int write_screen_png(const char*)
{
    return 0;
}

void snapshot_file_cycle_done(const char*)
{
}
