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
