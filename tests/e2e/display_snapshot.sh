#!/bin/bash
# A synthesized capture run in batch mode with ORBIPLOT_PNG: the snapshot is written
# under the capture's base name, and every plotted point of every received chunk (read
# back from the saved spectrum file) is lit in the 640x480 picture, outside the text
# rows that are written after the plot.
set -eu
bin="${ORBIPLOT_BIN_DIR:?}"
synth="$bin/orbisynth"
if [ ! -x "$synth" ]; then
    echo "orbisynth is not built here; nothing to check"
    exit 0
fi
work="$(mktemp -d /tmp/orbiplot-e2e-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/shots" "$work/in"
"$synth" --seed 7 --spectrum 3 --blocks 0:2 --shuffle --missing 10 --repeat 20 "$work/in/pass1.raw"
(cd "$work" && "$bin/orbiplot" /b in/pass1.raw </dev/null >out.txt 2>err.txt) || {
    echo "orbiplot failed"; cat "$work/err.txt"; exit 1; }
[ -s "$work/err.txt" ] && { echo "unexpected standard error:"; cat "$work/err.txt"; exit 1; }
[ -f "$work/shots/pass1.raw.png" ] && { echo "snapshot written without ORBIPLOT_PNG"; exit 1; }
rm -f "$work/in/pass1.sx3"
(cd "$work" && ORBIPLOT_PNG="$work/shots" "$bin/orbiplot" /b in/pass1.raw </dev/null >out.txt 2>err.txt)
[ -f "$work/shots/pass1.raw.png" ] || { echo "no snapshot pass1.raw.png"; ls "$work/shots"; exit 1; }
[ -f "$work/in/pass1.sx3" ] || { echo "no spectrum file"; exit 1; }

python3 - "$work/shots/pass1.raw.png" "$work/in/pass1.sx3" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from png_pixels import read_png

width, height, rows = read_png(sys.argv[1])
assert (width, height) == (640, 480), (width, height)
sx = open(sys.argv[2], 'rb').read()
blocks = sx[257] - sx[256]
presence = sx[258:258 + 2 * blocks]
samples = sx[258 + 2 * blocks:]
# Rows 14 (header text), 23 and 24 (prompt and status lines) are written over the plot.
text_lines = set(range(14 * 16, 15 * 16)) | set(range(23 * 16, 25 * 16))
checked = 0
for slot in range(16 * blocks):
    if not presence[slot // 8] >> (slot % 8) & 1:
        continue
    s = samples[slot * 128:(slot + 1) * 128]
    for k in range(127):
        c = slot * 128 + k
        x = 640 * c // 5000
        y = 441 - 220 * (511 - (s[k] + s[k + 1])) // 256
        if y in text_lines:
            continue
        assert rows[y][3 * x:3 * x + 3] == b'\xff\xff\xff', f'channel {c}: ({x},{y}) not lit'
        checked += 1
assert checked > 1000, checked
# The ticks of 640x480 at their positions, below the plot.
for x in (29, 69, 109, 149, 188, 228, 268, 308, 348, 387, 427, 467, 507, 547, 586, 626):
    assert all(rows[y][3 * x] == 255 for y in range(422, 442)), f'tick at {x}'
print(f'{checked} plotted points lit')
PY
