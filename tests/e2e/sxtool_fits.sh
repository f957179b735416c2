#!/usr/bin/env bash
# sxtool fits as the astronomers' tools read it: fitsverify finds no warning and no
# error, and astropy reads back the samples, the mask of the missing chunks and the
# wavelength axis exactly as sxtool csv gives them, with the header text, the block range,
# the figures and the pass's time as keywords; for a spectrum with missing chunks, one
# without a header and the widest range. Written whole or not at all: a missing folder
# leaves nothing.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
export PATH="$bin:/usr/bin:/bin"
command -v fitsverify >/dev/null || { echo "SKIP: fitsverify is not installed (apt-get install fitsverify)"; exit 0; }
python3 -c 'import astropy' 2>/dev/null || { echo "SKIP: astropy is not installed (apt-get install python3-astropy)"; exit 0; }

cp "$src/examples/partial.raw" pass-20261223-175004.raw
orbisynth --seed 4 --spectrum 12 --no-header --drop 0 --drop 17 nohead.raw
orbisynth --seed 9 --blocks 0:255 --drop 3 wide.raw
orbiplot /t /b ./pass-20261223-175004.raw ./nohead.raw ./wide.raw </dev/null >/dev/null 2>&1
for f in pass-20261223-175004.sx3 nohead.sxc wide.sx3; do
    sxtool fits "$f" "$f.fits" || check "fits $f: status" 0 $?
    verdict=$(fitsverify "$f.fits" | grep -o 'Verification found .*')
    check "fitsverify $f" "Verification found 0 warning(s) and 0 error(s). ****" "$verdict"
    sxtool csv --missing=mark "$f" > "$f.csv"
    sxtool info "$f" > "$f.info"
    python3 - "$f.fits" "$f.csv" "$f.info" <<'PY' || check "astropy reads $f as sxtool csv and info give it" same different
import csv, sys
from astropy.io import fits
from astropy.wcs import WCS
fits_name, csv_name, info_name = sys.argv[1:4]
with fits.open(fits_name) as f:
    data, header, mask = f[0].data, f[0].header, f['MASK'].data
    wavelengths = WCS(header).pixel_to_world_values(range(len(data)))
    rows = list(csv.DictReader(open(csv_name)))
    assert len(rows) == len(data) == len(mask), (len(rows), len(data), len(mask))
    for k, row in enumerate(rows):
        assert int(row['channel']) == k
        assert '%.3f' % (wavelengths[k] * (1e10 if header['CUNIT1'] != 'Angstrom' else 1)) == row['wavelength_angstrom'] or \
            abs(wavelengths[k] * 1e10 - float(row['wavelength_angstrom'])) < 5e-4, (k, wavelengths[k], row)
        assert (row['value'] == '') == (mask[k] == 1), (k, row, mask[k])
        if row['value']:
            assert int(row['value']) == int(data[k]), (k, row, data[k])
    info = open(info_name).read()
    text = info.split('header text:', 1)[1].split('\n', 1)[0].strip()
    assert header['SXHEADER'] == text, (header['SXHEADER'], text)
    blocks = info.split('block range:', 1)[1].split()[0]
    assert '%d-%d' % (header['FIRSTBLK'], header['ENDBLK']) == blocks, blocks
    complete = info.split('percent complete =', 1)[1].split()[0]
    assert '%.2f' % header['COMPLETE'] == complete, (header['COMPLETE'], complete)
    assert header['CTYPE1'] == 'WAVE' and header['CUNIT1'] == 'Angstrom'
    if fits_name.startswith('pass-'):
        assert header['DATE-OBS'] == '2026-12-23T17:50:04', header.get('DATE-OBS')
PY
done

# Whole or not at all.
sxtool fits pass-20261223-175004.sx3 missing/out.fits 2>err
check "fits into a missing folder: status" 4 $?
check "fits into a missing folder: nothing left" "" "$(ls -A missing 2>/dev/null)"
exit $((failures > 0))
