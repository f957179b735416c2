// sxtool png: the whole spectrum as a picture (archive/sx_picture.h draws it), written
// whole or not at all.
#include "archive/sx_picture.h"
#include "sx_commands.h"
#include "sx_output.h"

namespace {

bool picture(const SxFile& file, const std::string&, std::string& bytes, std::string&)
{
    return sx_draw_png(file, bytes);
}

}  // namespace

int sx_png_command(const SxRequest& request)
{
    return sx_export_command(request, "png", "the picture", picture);
}
