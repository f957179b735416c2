// The Hercules Graphics Card, programmed directly: its 720x348 graphics page and 80x25
// text mode, text drawn on the page from the 8x8 ROM patterns, and lines on the page.
#pragma once
#include <cstdint>

extern int16_t hercules_active;  // 1 while the graphics page is on

// Clears page 0, raises the flag, programs the card for the graphics page, clears again
// and puts the text cursor at 0, 0.
void hercules_graphics_on();
// Clears page 0, programs the card for text mode, fills the page with 0720h (blank cells),
// drops the flag and puts the text cursor at 0, 0. Makes no DOS call, so the
// critical-error handler may use it.
void hercules_text_on();
// Draws each byte as an 8x14 cell at the text cursor (90 columns, 25 rows, no scroll):
// BEL rings and moves on, BS, TAB, LF, FF and CR move the cursor only.
void hercules_print(const char* text);
// A Bresenham line in the page's single colour, both ends included, clipped to 720x348.
void hercules_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

void reset_hercules();
