// The display mode of each capture file: the graphics mode the adapter selector asks for,
// or the best one below it that the adapter accepts, or a text screen.
#pragma once
#include <cstdint>

struct DisplayGeometry {
    int16_t width;   // pixels per line of the graphics mode in use
    int16_t height;  // lines of the graphics mode in use
};

extern DisplayGeometry display;

void select_display();
void restore_text_display();

void reset_display_geometry();
