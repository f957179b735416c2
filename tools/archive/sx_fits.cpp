// FITS by cfitsio into a memory buffer. The primary array holds the samples (BITPIX 8,
// one byte a channel, channel k at pixel k + 1) with the linear wavelength axis of the
// calibration: CTYPE1 'WAVE', CUNIT1 'Angstrom', CRPIX1 1, CRVAL1 the wavelength of
// channel 0, CDELT1 the slope. The extension MASK has one byte a channel: 1 where its
// chunk did not arrive (astropy and specutils take a true mask as "not a measurement"),
// 0 where it did. The header text, which may be longer than a FITS card, is written with
// the long-string convention, its control bytes escaped as sxtool info shows them.
#include "archive/sx_fits.h"

#include <fitsio.h>

#include <cstdlib>
#include <vector>

#include "format/calibration.h"

namespace {

struct Memory {
    void* buffer = nullptr;
    size_t size = 0;
    ~Memory() { free(buffer); }
};

std::string fits_reason(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

void write_keywords(fitsfile* fits, const SxFile& file, const SxFitsFacts& facts, int* status)
{
    double crpix = 1, crval = channel_angstroms(0), cdelt = calibration_slope;
    fits_write_key(fits, TSTRING, "CTYPE1", const_cast<char*>("WAVE"), "wavelength", status);
    fits_write_key(fits, TSTRING, "CUNIT1", const_cast<char*>("Angstrom"), "", status);
    fits_write_key(fits, TDOUBLE, "CRPIX1", &crpix, "reference pixel: channel 0", status);
    fits_write_key(fits, TDOUBLE, "CRVAL1", &crval, "wavelength of channel 0", status);
    fits_write_key(fits, TDOUBLE, "CDELT1", &cdelt, "angstroms a channel", status);
    fits_write_key(fits, TSTRING, "BUNIT", const_cast<char*>("adu"), "sample value, 0 to 255", status);
    std::string header = sx_printable_header(file);
    fits_write_key_longwarn(fits, status);
    fits_write_key_longstr(fits, "SXHEADER", header.c_str(), "header text of the spectrum", status);
    int first = file.first_block, end = file.end_block, slots = int(sx_slot_count(file));
    fits_write_key(fits, TINT, "FIRSTBLK", &first, "first block of the range", status);
    fits_write_key(fits, TINT, "ENDBLK", &end, "end block of the range (exclusive)", status);
    fits_write_key(fits, TINT, "NSLOTS", &slots, "chunk slots of the range (128 channels each)", status);
    int present = file.figures.present_chunks;
    fits_write_key(fits, TINT, "NPRESENT", &present, "chunks present", status);
    if (facts.number >= 0) {
        int number = facts.number;
        fits_write_key(fits, TINT, "SPECNUM", &number, "spectrum number", status);
    }
    if (file.has_figures) {
        double complete = file.figures.complete_x100 / 100.0, average = file.figures.average_x100 / 100.0,
               stddev = file.figures.stddev_x100 / 100.0;
        fits_write_key_fixdbl(fits, "COMPLETE", complete, 2, "percent complete", status);
        fits_write_key_fixdbl(fits, "AVERAGE", average, 2, "mean of the present samples", status);
        fits_write_key_fixdbl(fits, "STDDEV", stddev, 2, "standard deviation of the present samples", status);
    }
    if (facts.observed >= 0) {
        struct tm parts;
        gmtime_r(&facts.observed, &parts);
        char date[32];
        strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
        fits_write_key(fits, TSTRING, "DATE-OBS", date, "UTC start of the pass", status);
    }
    if (!facts.origin.empty())
        fits_write_key_longstr(fits, "SXORIGIN", facts.origin.c_str(), "where the samples come from", status);
}

}  // namespace

bool sx_fits_image(const SxFile& file, const SxFitsFacts& facts, std::string& bytes, std::string& error)
{
    Memory memory;
    memory.size = 2880 * 4;
    memory.buffer = malloc(memory.size);
    if (!memory.buffer) {
        error = "out of memory";
        return false;
    }
    fitsfile* fits = nullptr;
    int status = 0;
    fits_create_memfile(&fits, &memory.buffer, &memory.size, 2880 * 16, realloc, &status);
    const long channels = long(file.samples.size());
    long naxes[1] = {channels};
    fits_create_img(fits, BYTE_IMG, 1, naxes, &status);
    write_keywords(fits, file, facts, &status);
    if (channels > 0)
        fits_write_img(fits, TBYTE, 1, channels, const_cast<uint8_t*>(file.samples.data()), &status);
    std::vector<uint8_t> mask(size_t(channels), 0);
    for (size_t channel = 0; channel < mask.size(); ++channel)
        mask[channel] = sx_chunk_present(file, uint32_t(channel / spectrum_chunk_bytes)) ? 0 : 1;
    fits_create_img(fits, BYTE_IMG, 1, naxes, &status);
    fits_write_key(fits, TSTRING, "EXTNAME", const_cast<char*>("MASK"), "1: the channel's chunk is missing", &status);
    if (channels > 0) fits_write_img(fits, TBYTE, 1, channels, mask.data(), &status);
    // The size of the file in the buffer: the end of the last HDU.
    LONGLONG head = 0, data = 0, end = 0;
    fits_get_hduaddrll(fits, &head, &data, &end, &status);
    int closed = 0;
    fits_close_file(fits, &closed);
    if (status == 0) status = closed;
    if (status != 0) {
        error = "cfitsio: " + fits_reason(status);
        return false;
    }
    bytes.assign(static_cast<const char*>(memory.buffer), size_t(end));
    return true;
}
