// The host's side of a capture still being recorded: the recorder's pipe, checked and
// waited on here, so that the DOS file services only learn "this file is still growing;
// wait for more" (dos_set_growing_file).
#pragma once

// The host's wait on the recorder's pipe `fd`: returns when it may be ready, a key was
// queued or the break key pressed, or a signal came (host.cpp keeps keys and views going).
using RecorderWait = void (*)(int fd);

// Takes the hand-over's text (ORBIPLOT_RECORDING, nullptr when it is not set). 1 attached:
// the pipe, waited on by `wait`, is the file services' growth source from now on and closed when they are
// reset. 0 when the text is malformed or FD is not the read end of a pipe; files are then
// read as ordinary files.
int host_attach_recording(const char* text, RecorderWait wait);
