// libpng16 for the views that make pictures (screen_png.cpp's encoder, and through it the
// snapshots and the screen feed), opened when the first picture is asked for. The record
// holds every libpng function the encoder calls, typed from <png.h>, so a symbol whose
// declaration changed fails to compile rather than to run.
#pragma once
#include <png.h>

#include <string>

inline constexpr char png_library_soname[] = "libpng16.so.16";

struct PngLibrary {
    decltype(&::png_create_write_struct) png_create_write_struct;
    decltype(&::png_create_info_struct) png_create_info_struct;
    decltype(&::png_destroy_write_struct) png_destroy_write_struct;
    decltype(&::png_set_longjmp_fn) png_set_longjmp_fn;  // what png_jmpbuf() calls
    decltype(&::png_set_write_fn) png_set_write_fn;
    decltype(&::png_get_io_ptr) png_get_io_ptr;
    decltype(&::png_set_IHDR) png_set_IHDR;
    decltype(&::png_set_PLTE) png_set_PLTE;
    decltype(&::png_set_filter) png_set_filter;
    decltype(&::png_set_compression_strategy) png_set_compression_strategy;
    decltype(&::png_write_info) png_write_info;
    decltype(&::png_write_row) png_write_row;
    decltype(&::png_write_end) png_write_end;
};

// The process's record: every pointer set once png_library_load() gave 1.
extern PngLibrary png_library;

// Opens libpng16 and fills png_library, the first time only (thread-safe); 1 loaded, 0
// not, the same answer every later call.
int png_library_load();
// Why the load failed, one line naming the library ("" when it loaded).
const char* png_library_error();

// Opens `soname` and resolves the record's symbols from it into `library`; 1 all found,
// 0 with the reason in `reason`. png_library_load() uses it with libpng16's SONAME;
// tests give it others.
int png_library_resolve(const char* soname, PngLibrary& library, std::string& reason);
