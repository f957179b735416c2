// The views linked into the program (tests, sanitizer and fuzz builds): nothing to load.
#include "host/view_module.h"

const HostViewModule* host_view_module(const char*& error)
{
    error = nullptr;
    return orbiplot_host_view_module();
}
