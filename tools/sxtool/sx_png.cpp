// sxtool png: the whole spectrum as a picture (archive/sx_picture.h draws it), written
// whole or not at all.
#include <cstdio>

#include "archive/sx_file.h"
#include "archive/sx_picture.h"
#include "sx_commands.h"
#include "sx_output.h"

int sx_png_command(const SxRequest& request)
{
    const std::vector<std::string>& args = request.files;
    if (args.size() != 2) {
        fprintf(stderr, "sxtool png: give the spectrum file and the picture to write (- for standard output)\n");
        return sx_usage;
    }
    SxFile file;
    std::string error;
    if (sx_read_file(args[0], file, error) != sx_ok) {
        fprintf(stderr, "sxtool: %s\n", error.c_str());
        return sx_bad_input;
    }
    std::string bytes;
    if (!sx_draw_png(file, bytes)) {
        fprintf(stderr, "sxtool png: the picture could not be encoded\n");
        return sx_cannot_write;
    }
    if (args[1] == "-") return sx_write_stdout(bytes);
    return sx_write_output(args[1], bytes, true);
}
