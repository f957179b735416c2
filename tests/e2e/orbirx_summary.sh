#!/usr/bin/env bash
# In batch the recorder tells what each pass gave, in the summary line of orbirx import
# (or its JSON with --json), once orbiplot is done with the pass: a station's journal
# then says which spectra each night's passes held and how complete. With --timestamps the
# pass file keeps each frame's reception time in gr-satellites' layout.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
[ -x "$rx" ] || rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

mkdir text json
"$rx" --batch --once --dir text - <"$src/examples/complete.raw" >text.out 2>text.err
check "text: status" 0 $?
check "text: the summary line" 1 "$(grep -cE '^pass-[0-9]{8}-[0-9]{6}\.raw: written, 65 frames; spectrum 3 100\.00 % complete$' text.out)"

"$rx" --batch --once --json --dir json - <"$src/examples/partial.raw" >json.out 2>json.err
check "json: status" 0 $?
line=$(grep '^{' json.out)
check "json: one line" 1 "$(grep -c '^{' json.out)"
check "json: the fields" "written null 87.50 56 64" "$(python3 -c '
import json, sys
s = json.loads(sys.argv[1]); sp = s["spectra"][0]
print(s["state"], "null" if s["first"] is None else s["first"], "%.2f" % sp["complete"], sp["present_chunks"], sp["chunk_slots"])
' "$line")"

# --timestamps: a timestamp frame before each frame, the summary tells the times, and
# orbiplot's results on the pass file are those on the capture without them.
mkdir stamped plain
"$rx" --batch --once --timestamps --json --dir stamped - <"$src/examples/complete.raw" >stamped.out 2>stamped.err
check "timestamps: status" 0 $?
check "timestamps: one stamp a frame" 65 "$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\xc0\x09"))' stamped/pass-*.raw)"
check "timestamps: the summary's times" "yes" "$(grep -q '"first":"20' stamped.out && echo yes)"
cp "$src/examples/complete.raw" plain/
(cd plain && orbiplot /b ./complete.raw >/dev/null </dev/null)
check "timestamps: the same spectrum file" same "$(cmp -s plain/complete.sx3 stamped/pass-*.sx3 && echo same)"

[ "$failures" -eq 0 ] || { cat text.out text.err json.out json.err; exit 1; }
