// libpng16 opened on first use (png_library.h).
#include "host/views/png_library.h"

#include "host/views/system_library.h"

// Fills a record of libpng function pointers at run time, so that encoding calls go through the
// record. Both the load and the error query go through load_result(), so they report on the same
// attempt, whichever is asked first. The pointers may be used only after a result of 1.
PngLibrary png_library = {};

int png_library_resolve(const char* soname, PngLibrary& library, std::string& reason)
{
    void* handle = system_library_open(soname, reason);
    if (!handle) return 0;
#define PNG_SYMBOL(name) system_library_resolve(handle, soname, #name, library.name, reason)
    // The chain stops at the first symbol that fails, so a result of 0 can leave the record partly
    // filled.
    const bool found = PNG_SYMBOL(png_create_write_struct) && PNG_SYMBOL(png_create_info_struct) &&
                       PNG_SYMBOL(png_destroy_write_struct) && PNG_SYMBOL(png_set_longjmp_fn) &&
                       PNG_SYMBOL(png_set_write_fn) && PNG_SYMBOL(png_get_io_ptr) && PNG_SYMBOL(png_set_IHDR) &&
                       PNG_SYMBOL(png_set_PLTE) && PNG_SYMBOL(png_set_filter) &&
                       PNG_SYMBOL(png_set_compression_strategy) && PNG_SYMBOL(png_write_info) &&
                       PNG_SYMBOL(png_write_row) && PNG_SYMBOL(png_write_end);
#undef PNG_SYMBOL
    return found ? 1 : 0;
}

namespace {

const SystemLibraryLoad& load_result()
{
    return system_library_load_once(png_library_soname, png_library, png_library_resolve);
}

}  // namespace

int png_library_load()
{
    return load_result().loaded;
}

const char* png_library_error()
{
    return load_result().loaded ? "" : load_result().reason.c_str();
}
