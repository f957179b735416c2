// PNG snapshots of the emulated screen: exact pixels, text modes rendered with the font,
// the Hercules page when the card is the screen shown.
#pragma once

// Writes the screen as it stands to `path`. 1 written, 0 not.
int write_screen_png(const char* path);

// End of a capture file's cycle: when ORBIPLOT_PNG names a directory, the screen is
// written there under a name made from the capture file's name.
void snapshot_file_cycle_done(const char* capture_name);
