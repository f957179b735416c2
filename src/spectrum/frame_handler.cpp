// Placeholder until the frame handler lands.
#include "spectrum/frame_handler.h"

int handle_spect_frame(FrameView)
{
    return 0;
}
