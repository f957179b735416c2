// sxtool fits: a spectrum file as FITS (archive/sx_fits.h makes it), written whole or not
// at all; an existing output of that name is replaced when it is a regular file, as the
// picture of `png` is.
#include <cstdio>

#include "archive/archive_names.h"
#include "archive/sx_file.h"
#include "archive/sx_fits.h"
#include "sx_commands.h"
#include "sx_output.h"

int sx_fits_command(const SxRequest& request)
{
    const std::vector<std::string>& args = request.files;
    if (args.size() != 2) {
        fprintf(stderr, "sxtool fits: give the spectrum file and the FITS file to write (- for standard output)\n");
        return sx_usage;
    }
    SxFile file;
    std::string error;
    if (sx_read_file(args[0], file, error) != sx_ok) {
        fprintf(stderr, "sxtool: %s\n", error.c_str());
        return sx_bad_input;
    }
    const std::string base = args[0].substr(args[0].rfind('/') == std::string::npos ? 0 : args[0].rfind('/') + 1);
    SxFitsFacts facts;
    facts.number = archive_number(base, ".sx");
    facts.observed = archive_pass_time(base);
    facts.origin = base;
    std::string bytes;
    if (!sx_fits_image(file, facts, bytes, error)) {
        fprintf(stderr, "sxtool fits: the FITS file could not be made: %s\n", error.c_str());
        return sx_cannot_write;
    }
    if (args[1] == "-") return sx_write_stdout(bytes);
    return sx_write_output(args[1], bytes, true);
}
