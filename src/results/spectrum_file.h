// The spectrum file (.sx<n>) and its save dialogue.
#pragma once

// 1 when the spectrum file was written whole and closed; 0 declined, not created, or a
// write failed.
int save_spectrum();
// Shows the write error and waits for one key; always 0.
int report_write_error();
