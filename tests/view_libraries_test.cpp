// The views' shared libraries opened by SONAME (png_library.h, terminal/curses_library.h):
// on this machine both load and every symbol of each record is found, through the
// ncursesw handle for libtinfo's too; a library that is missing, or one that lacks a
// symbol, gives 0 and a reason naming it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/views/png_library.h"
#include "host/views/terminal/curses_library.h"

namespace {

// The slots of a record of pointers that were left null.
template <class Record>
int null_slots(const Record& record)
{
    static_assert(sizeof(Record) % sizeof(void*) == 0, "a record of pointers only");
    void* slots[sizeof(Record) / sizeof(void*)];
    memcpy(slots, &record, sizeof record);
    int missing = 0;
    for (void* slot : slots) missing += slot == nullptr;
    return missing;
}

TEST(ViewLibraries, BothLoadWithEverySymbolAndTheSameAnswerEachTime)
{
    ASSERT_EQ(png_library_load(), 1) << png_library_error();
    ASSERT_EQ(curses_library_load(), 1) << curses_library_error();
    EXPECT_EQ(png_library_load(), 1);
    EXPECT_EQ(curses_library_load(), 1);
    EXPECT_STREQ(png_library_error(), "");
    EXPECT_STREQ(curses_library_error(), "");
    EXPECT_EQ(null_slots(png_library), 0);
    EXPECT_EQ(null_slots(curses), 0);
    // libtinfo's variables, found through the ncursesw handle and read through their addresses.
    EXPECT_GE(curses_columns(), 0);
    EXPECT_GE(curses_lines(), 0);
}

TEST(ViewLibraries, AMissingLibraryOrSymbolGivesZeroAndAReasonNamingIt)
{
    struct Case {
        const char* what;
        bool png;              // resolve the libpng record, else the ncursesw one
        const char* soname;
        const char* reason_names;
    };
    const Case cases[] = {
        {"no such ncursesw", false, "libncursesw-absent.so.6", "libncursesw-absent.so.6"},
        {"no such libpng", true, "libpng-absent.so.16", "libpng-absent.so.16"},
        {"libpng's symbols asked of ncursesw", true, curses_library_soname, "png_create_write_struct"},
        {"ncursesw's symbols asked of libpng", false, png_library_soname, "newterm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        PngLibrary png = {};
        CursesLibrary terminal = {};
        const int loaded = c.png ? png_library_resolve(c.soname, png, reason)
                                 : curses_library_resolve(c.soname, terminal, reason);
        EXPECT_EQ(loaded, 0);
        EXPECT_NE(reason.find(c.reason_names), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

}  // namespace
