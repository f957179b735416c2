// The hand-over of a capture that is still being recorded, from a recorder (orbirx) to the
// orbiplot it starts on that capture: the variable ORBIPLOT_RECORDING=FD:PATH. FD is the
// read end of a pipe orbiplot inherits, PATH the capture as orbiplot's command line names
// it. After each append to the file the recorder writes one byte into the pipe, and it
// closes the pipe when the recording ends. Both programs include this header, and only
// they know the text's form; it is header-only so that the recorder links nothing of
// orbiplot's.
#pragma once
#include <string>
#include <string_view>

#include "format/environment.h"
#include "format/handover_descriptor.h"

struct RecordingHandover {
    int fd = -1;       // the pipe's read end, as orbiplot inherits it
    std::string path;  // the capture, as orbiplot's command line names it
};

// The variable's value for `fd` and `path`.
inline std::string format_recording_handover(int fd, std::string_view path)
{
    return std::to_string(fd) + ":" + std::string(path);
}

// 1 when `text` is FD:PATH with FD a hand-over's descriptor (handover_descriptor.h) and
// PATH not empty; 0 otherwise (nullptr too).
inline int parse_recording_handover(const char* text, RecordingHandover* handover)
{
    const char* rest = nullptr;
    int fd = parse_handover_descriptor(text, &rest);
    if (fd < 0 || *rest != ':' || rest[1] == '\0') return 0;
    handover->fd = fd;
    handover->path = rest + 1;
    return 1;
}
