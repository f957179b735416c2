// Text at a cursor: set_cursor moves both the program's cursor and the BIOS cursor;
// print_text writes through the BIOS teletype, or on the Hercules graphics page through
// its own renderer.
#pragma once
#include <cstdint>

struct TextCursor {
    int16_t row;     // text row, 0 at the top
    int16_t column;  // text column, 0 at the left
};

extern TextCursor text_cursor;

void set_cursor(int16_t row, int16_t column);
void print_text(const char* text);
// The bare BIOS path: each byte by teletype output on page 0 in colour 15.
void teletype_print(const char* text);

void reset_text_cursor();
