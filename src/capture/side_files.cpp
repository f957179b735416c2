// Placeholder until the side-file writer lands.
#include "capture/side_files.h"

int append_side_file(FrameView, int, const char*)
{
    return 0;
}
