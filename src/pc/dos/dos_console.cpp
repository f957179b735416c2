// The console device on the screen (dos_console.h), through the video BIOS's teletype.
#include "pc/dos/dos_console.h"

#include <cstdint>

#include "pc/video/video.h"

namespace {

constexpr uint8_t console_colour = 15;  // the teletype's foreground in graphics modes
constexpr int tab_columns = 8;

}  // namespace

void dos_console_write(const void* data, size_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\n') {
            bios_teletype('\r', console_colour);
            bios_teletype('\n', console_colour);
        } else if (b == '\t') {
            do bios_teletype(' ', console_colour); while (video.cursor_column % tab_columns != 0);
        } else {
            bios_teletype(b, console_colour);
        }
    }
}
