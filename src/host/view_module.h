// The views that need libraries of their own (the terminal mirror on ncursesw, the PNG
// snapshot and the screen feed on libpng), handed to the host as one table. The installed
// orbiplot loads them from a module beside it (orbiplot-views.so) only when a run asks for
// one of them, so a headless run over a capture, the commonest run of an archive, starts
// without mapping those libraries at all; tests and sanitizer builds link the same code in.
#pragma once

#include "host/host_views.h"

// Raised when the table or what the views read of the program changes shape.
inline constexpr unsigned view_module_interface = 1;

struct HostViewModule {
    // What the module was built against; the host refuses a module that is not of its own
    // build (it would read the screen's records at the wrong places).
    unsigned interface;
    const char* version;  // the package's
    size_t video_bytes;   // sizeof(Video), sizeof(HostView), sizeof(HostViewModule) there
    size_t view_bytes;
    size_t module_bytes;
    // Decides whether the mirror may open and remembers the screen as it stands (1 yes).
    int (*mirror_prepare)();
    HostView (*terminal_view)();
    HostView (*snapshot_view)();
    // The view for ORBIPLOT_SCREEN's value; false when it names no pipe.
    bool (*screen_feed_view)(const char* text, HostView& view);
};

// The module's entry point (a C name, looked up by the loader).
extern "C" const HostViewModule* orbiplot_host_view_module();

// The table, loading the module first where it is loaded (view_module_loader.cpp) or
// linked in (view_module_linked.cpp): a program links one of the two and hands it to
// host_attach. Null and `error` (what could not be loaded, and why) when it is not there;
// asked again, it answers as the first time.
const HostViewModule* host_view_module(const char*& error);
