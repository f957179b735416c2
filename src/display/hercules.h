// The Hercules Graphics Card, programmed directly: its 720x348 graphics page and 80x25
// text mode, text drawn on the page from the 8x8 ROM patterns, and lines on the page.
#pragma once
#include <cstdint>

extern int16_t hercules_active;  // 1 while the graphics page is on

void hercules_graphics_on();
void hercules_text_on();
void hercules_print(const char* text);
void hercules_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

void reset_hercules();
