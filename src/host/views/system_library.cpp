// Opening a view's shared library and finding its symbols (system_library.h).
#include "host/views/system_library.h"

#include <dlfcn.h>

namespace {

// dlerror's text, which names the file as the loader found it; the SONAME is put in front
// when the text does not name it, so that the reason always says which library.
std::string loader_reason(const char* soname, const char* fallback)
{
    const char* error = dlerror();
    std::string reason = error ? error : fallback;
    if (reason.find(soname) == std::string::npos) reason = std::string(soname) + ": " + reason;
    return reason;
}

}  // namespace

void* system_library_open(const char* soname, std::string& reason)
{
    dlerror();
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) reason = loader_reason(soname, "cannot be opened");
    return handle;
}

void* system_library_symbol(void* handle, const char* soname, const char* name, std::string& reason)
{
    dlerror();
    void* address = dlsym(handle, name);
    if (!address) reason = loader_reason(soname, (std::string("no symbol ") + name).c_str());
    return address;
}
