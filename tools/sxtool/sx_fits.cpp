// sxtool fits: a spectrum file as FITS (archive/sx_fits.h makes it), written whole or not
// at all; an existing output of that name is replaced when it is a regular file, as the
// picture of `png` is.
#include "archive/archive_names.h"
#include "archive/sx_fits.h"
#include "sx_commands.h"
#include "sx_output.h"

namespace {

// The number and the time of observation come from the file's name where it gives them.
bool fits(const SxFile& file, const std::string& name, std::string& bytes, std::string& error)
{
    SxFitsFacts facts;
    facts.number = archive_number(name, ".sx");
    facts.observed = archive_pass_time(name);
    facts.origin = name;
    return sx_fits_image(file, facts, bytes, error);
}

}  // namespace

int sx_fits_command(const SxRequest& request)
{
    return sx_export_command(request, "fits", "the FITS file", fits);
}
