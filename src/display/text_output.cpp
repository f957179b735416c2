// Text at the cursor: print_text goes through the BIOS teletype, which draws in text and
// graphics modes alike and keeps its own cursor, except on the Hercules graphics page,
// which the BIOS cannot draw on and where the glyph renderer uses the program's cursor.
#include "display/text_output.h"

#include "common/settings.h"
#include "display/hercules.h"
#include "pc/video/video.h"

void print_text(const char* text)
{
    if (settings.adapter_selector == 1 && hercules_active) {
        hercules_print(text);
        return;
    }
    teletype_print(text);
}

void teletype_print(const char* text)
{
    bios_teletype_text(text, 15);
}
