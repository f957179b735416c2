// Loads the views' module (view_module.h) the first time a run asks for a view: from beside
// the program (a build tree) or from the package's library folder relative to it
// (ORBIPLOT_VIEWS_FROM_BINDIR, e.g. ../lib/x86_64-linux-gnu/orbiplot). Both places come from
// where the program itself is, never from the environment or the working directory.
#include "host/view_module.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

#include "orbiplot_version.h"
#include "pc/video/video.h"

#ifndef ORBIPLOT_VIEWS_FROM_BINDIR
#define ORBIPLOT_VIEWS_FROM_BINDIR "../lib/orbiplot"
#endif

namespace {

constexpr const char* module_name = "orbiplot-views.so";

struct ViewModuleLoad {
    bool tried;
    const HostViewModule* table;
    std::string error;
};

ViewModuleLoad load = {};

// The folder the program is in, links resolved: from /proc/self/exe, or where /proc is not
// mounted (a bare chroot) from the name the program was started by.
std::string program_folder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
    } else {
        const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        if (!started || !realpath(started, path)) return "";
    }
    char* slash = strrchr(path, '/');
    if (!slash) return "";
    return std::string(path, size_t(slash - path));
}

// The module at `path`: its table, or null and the loader's reason in `error`.
const HostViewModule* open_module(const std::string& path, std::string& error)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    using Entry = const HostViewModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "orbiplot_host_view_module"));
    const HostViewModule* table = entry ? entry() : nullptr;
    const bool ours = table && table->interface == view_module_interface && table->version &&
                      strcmp(table->version, orbiplot_version) == 0 && table->video_bytes == sizeof(Video) &&
                      table->view_bytes == sizeof(HostView) && table->module_bytes == sizeof(HostViewModule);
    if (!ours) {
        error = path + ": not the views of this build of orbiplot " + orbiplot_version;
        dlclose(handle);
        return nullptr;
    }
    return table;  // kept loaded for the rest of the run
}

}  // namespace

const HostViewModule* host_view_module(const char*& error)
{
    if (!load.tried) {
        load.tried = true;
        std::string folder = program_folder();
        if (folder.empty()) {
            load.error = std::string("cannot tell which folder orbiplot is in: ") + strerror(errno);
        } else {
            std::string beside = folder + "/" + module_name;
            std::string installed = folder + "/" + ORBIPLOT_VIEWS_FROM_BINDIR + "/" + module_name;
            // A build tree has it beside the program; the package in its library folder.
            load.table = open_module(access(beside.c_str(), F_OK) == 0 ? beside : installed, load.error);
        }
    }
    error = load.table ? nullptr : load.error.c_str();
    return load.table;
}
