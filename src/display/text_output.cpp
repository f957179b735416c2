// Text at the cursor. set_cursor moves the program's own cursor and the BIOS cursor of
// page 0 together; print_text goes through the BIOS teletype, which draws in text and
// graphics modes alike and keeps its own cursor, except on the Hercules graphics page,
// which the BIOS cannot draw on and where the glyph renderer uses the program's cursor.
#include "display/text_output.h"

#include "display/hercules.h"
#include "platform/video.h"
#include "run/settings.h"

TextCursor text_cursor;

void set_cursor(int16_t row, int16_t column)
{
    text_cursor.row = row;
    text_cursor.column = column;
    bios_set_cursor(row & 0xFF, column & 0xFF);
}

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

void reset_text_cursor()
{
    text_cursor = TextCursor{0, 0};
}
