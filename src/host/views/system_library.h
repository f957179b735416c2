// The Debian shared libraries a view needs (libpng for pictures, ncursesw for the
// terminal), opened by their public SONAME when a view first asks, not by the loader at
// start: a batch run without views maps none of them. Each library's symbols are
// resolved into a record of typed pointers (png_library.h, terminal/curses_library.h);
// this unit is the dlopen and dlsym they share, each failure with its one-line reason.
#pragma once
#include <string>

// Opens `soname` with every symbol bound now (RTLD_NOW: a missing one fails here, not in
// the middle of a frame) and kept out of the global scope (RTLD_LOCAL). The handle, or
// nullptr with the reason in `reason`. A handle is never closed.
void* system_library_open(const char* soname, std::string& reason);

// The address of `name` in the library `handle` or the libraries it depends on (dlsym
// searches them, so ncursesw's handle finds libtinfo's COLS and raw); nullptr with the
// reason in `reason`.
void* system_library_symbol(void* handle, const char* soname, const char* name, std::string& reason);

// system_library_symbol into a typed slot: a function pointer or the address of a
// variable. true when found.
template <class Pointer>
bool system_library_resolve(void* handle, const char* soname, const char* name, Pointer& slot, std::string& reason)
{
    void* address = system_library_symbol(handle, soname, name, reason);
    slot = reinterpret_cast<Pointer>(address);
    return address != nullptr;
}

// How the one opening of a view's library went.
struct SystemLibraryLoad {
    int loaded;          // 1 when every symbol was found
    std::string reason;  // else why not, one line naming the library
};

// Opens `soname` the first time only (a function's static is initialised once, and
// thread-safe) through `resolve`, which fills a record of `Record`'s symbols; `record` is
// set only when all were found. Every later call gives the same answer.
template <class Record>
const SystemLibraryLoad& system_library_load_once(const char* soname, Record& record,
                                                   int (*resolve)(const char*, Record&, std::string&))
{
    static const SystemLibraryLoad result = [&] {
        SystemLibraryLoad r{};
        Record found = {};
        r.loaded = resolve(soname, found, r.reason);
        if (r.loaded) record = found;
        return r;
    }();
    return result;
}
