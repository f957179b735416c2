// The program's text cursor and the BIOS cursor, moved together.
#include "display/text_cursor.h"

#include "pc/video/video.h"

TextCursor text_cursor;

void set_cursor(int16_t row, int16_t column)
{
    text_cursor.row = row;
    text_cursor.column = column;
    bios_set_cursor(row & 0xFF, column & 0xFF);
}

void reset_text_cursor()
{
    text_cursor = TextCursor{0, 0};
}
