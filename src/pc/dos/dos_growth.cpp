// The capture that is still growing (dos_set_growing_file, dos_growth.h): which file it is
// and the host's source that tells of its growth and waits for it.
#include "pc/dos/dos_growth.h"

#include <string>

#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"

namespace {

// The file that is still growing, and how its growth is waited on.
struct Growth {
    GrowthSource source;  // no wait: no file grows
    std::string path;     // the file as the host named it
};

Growth growth;

}  // namespace

void end_growth()
{
    if (growth.source.release) growth.source.release(growth.source.user);
    growth = Growth{};
}

bool growth_goes_on()
{
    return growth.source.wait && growth.source.growing(growth.source.user);
}

const char* growing_path()
{
    return growth.path.c_str();
}

int wait_for_growth()
{
    for (;;) {
        if (keyboard_queued()) return 0;
        int news = growth.source.wait(growth.source.user);
        dos_service_entry();
        if (news) return 1;
    }
}

int dos_set_growing_file(const char* path, GrowthSource source)
{
    end_growth();
    if (!path || !source.wait || !source.growing) {
        if (source.release) source.release(source.user);
        return 0;
    }
    growth.source = source;
    growth.path = path;
    return 1;
}
