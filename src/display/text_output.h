// Text at the cursor set by set_cursor (text_cursor.h): print_text writes through the
// BIOS teletype, or on the Hercules graphics page through its own renderer.
#pragma once

#include "display/text_cursor.h"

void print_text(const char* text);
// The bare BIOS path: each byte by teletype output on page 0 in colour 15.
void teletype_print(const char* text);
