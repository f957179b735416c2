// The program's text cursor, shared by the two ways text reaches the screen: the BIOS
// teletype (text_output.h) and the Hercules glyph renderer (hercules.h), which draws at
// this cursor because the BIOS cannot draw on the Hercules page. Both include this
// header; neither includes the other's.
#pragma once
#include <cstdint>

struct TextCursor {
    int16_t row;     // text row, 0 at the top
    int16_t column;  // text column, 0 at the left
};

extern TextCursor text_cursor;

// Moves the program's cursor and the BIOS cursor of page 0 together.
void set_cursor(int16_t row, int16_t column);

void reset_text_cursor();
