// The module's table: the views of host/terminal/, snapshot_png and screen_feed.
#include "host/view_module.h"

#include "host/screen_feed.h"
#include "host/snapshot_png.h"
#include "host/terminal/terminal_mirror.h"
#include "orbiplot_version.h"
#include "pc/video/video.h"

namespace {

// The callbacks ignore their first argument because the mirror's state is global, so every view
// made here drives the same mirror.
HostView terminal_view()
{
    HostView v{};
    v.tick = [](void*) { mirror_tick(); };
    v.wait_step = [](void*) { return mirror_wait_step(); };
    v.redraw_now = [](void*) { mirror_redraw_now(); };
    v.standard_output = [](void*, const void* data, size_t count) { return mirror_standard_output(data, count); };
    v.close = [](void*) { mirror_close(); };
    v.emergency_close = [](void*) { mirror_emergency_restore(); };
    return v;
}

}  // namespace

// The loader passes this exact name to dlsym, so a rename must be made there too.
extern "C" const HostViewModule* orbiplot_host_view_module()
{
    // Initialised by position, so the order must follow HostViewModule. The sizes are those this
    // module was compiled with, which the loader compares with its own.
    static const HostViewModule table = {view_module_interface, orbiplot_version, sizeof(Video), sizeof(HostView),
                                         sizeof(HostViewModule), mirror_prepare, terminal_view, snapshot_view,
                                         screen_feed_view};
    return &table;
}
