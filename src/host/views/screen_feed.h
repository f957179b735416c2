// The screen as pictures into a recorder's pipe (screen_handover.h): a view that, while the
// screen changes, writes its PNG at most every screen_frame_period_ms, and nothing while it
// does not, nor while the reader has not taken the picture before (a recorder that nobody
// watches leaves it there, and so costs no picture); the file's last screen is sent
// regardless. The pipe is never waited for: a picture that finds it full is dropped (the
// one being written is finished first, so frames stay whole), and a reader that went away
// ends the feed. Nothing else of the run depends on it.
#pragma once

#include "host/views/host_views.h"

// The view for ORBIPLOT_SCREEN's value `text`; false (and `view` untouched) when there is
// none or it does not name a pipe's write end.
bool screen_feed_view(const char* text, HostView& view);
