// Placeholder until the save dialogue lands.
#include "results/spectrum_file.h"

int save_spectrum()
{
    return 0;
}

int report_write_error()
{
    return 0;
}
