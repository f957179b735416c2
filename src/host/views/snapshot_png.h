// PNG snapshots of the emulated screen as files: exact pixels, text modes rendered with the
// font, the Hercules page when the card is the screen shown (screen_png.h).
#pragma once

#include "format/environment.h"
#include "host/views/host_views.h"

// Writes the screen as it stands to `path`. 1 written, 0 not.
int write_screen_png(const char* path);

// End of a capture file's cycle: when ORBIPLOT_PNG names a directory, the screen is
// written there under a name made from the capture file's name.
void snapshot_file_cycle_done(const char* capture_name);

// The snapshot as one of the host's views: it looks at the screen at the end of each file.
HostView snapshot_view();
