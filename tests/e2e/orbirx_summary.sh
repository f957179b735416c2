#!/usr/bin/env bash
# In batch the recorder tells what each pass gave, in the summary line of orbirx import
# (or its JSON with --json), once orbiplot is done with the pass: a station's journal
# then says which spectra each night's passes held and how complete. Standard output
# holds those lines alone (orbiplot's own output goes to standard error). A second
# spectrum set aside gets its spectrum file from a run on the side file, as import does.
# The frames of a pass are the same number on /status, in the summary and in the file,
# with noise, frames of other ports and destinations, runs of FENDs and a last frame cut.
# With --timestamps the pass file keeps each frame's reception time in gr-satellites'
# layout.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
[ -x "$rx" ] || rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

helpers="$src/tests/e2e/orbirx_helpers.py"
mkdir text json
"$rx" --batch --once --dir text - <"$src/examples/complete.raw" >text.out 2>text.err
check "text: status" 0 $?
check "text: the summary line alone" 1 "$(grep -cE '^pass-[0-9]{8}-[0-9]{6}\.raw: written, 65 frames; spectrum 3 100\.00 % complete$' text.out)"
check "text: nothing else on standard output" 1 "$(wc -l <text.out)"
grep -q "^orbiplot version" text.err || check "text: orbiplot's banner on standard error" banner "$(cat text.err)"

"$rx" --batch --once --json --dir json - <"$src/examples/partial.raw" >json.out 2>json.err
check "json: status" 0 $?
line=$(cat json.out)
check "json: one line, nothing else" 1 "$(wc -l <json.out)"
check "json: the fields" "written null 87.50 56 64" "$(python3 -c '
import json, sys
s = json.loads(sys.argv[1]); sp = s["spectra"][0]
print(s["state"], "null" if s["first"] is None else s["first"], "%.2f" % sp["complete"], sp["present_chunks"], sp["chunk_slots"])
' "$line")"

# Spectrum 3 and spectrum 5 in one pass: orbiplot sets 5 aside, and a run on the side
# file makes its spectrum file before the summary is told.
"$bin/orbisynth" --seed 5 --spectrum 3 --other 5 --blocks 0:2 two.raw
mkdir two
"$rx" --batch --once --json --dir two - <two.raw >two.out 2>two.err
check "side file: status" 0 $?
check "side file: both spectra, the second set aside" "3 100.00 False 5 100.00 True" "$(python3 -c '
import json, sys
for line in open(sys.argv[1]):
    for sp in json.loads(line)["spectra"]:
        print(sp["number"], "%.2f" % sp["complete"], sp["set_aside"], end=" ")
' two.out | sed 's/ $//')"
mkdir two/after && cp two/pass-*.sp5 two/after/side.sp5 && (cd two/after && orbiplot /b side.sp5 >/dev/null </dev/null)
cmp -s two/after/side.sx5 two/pass-*.sx5 || check "side file: the spectrum file of a run on it" same different

# The frames of one pass, counted three ways, with everything that is not a data frame.
if command -v curl >/dev/null; then
    "$bin/orbisynth" --seed 9 --spectrum 4 --blocks 0:2 --noise 2 --ports --foreign 3 --cut --fend-runs odd.raw
    mkdir odd
    python3 "$helpers" serve odd.port odd.sent odd.raw listen accept pace:700:50 sleep:30000 close 2>/dev/null &
    server=$!
    for _ in $(seq 1 100); do [ -s odd.port ] && break; sleep 0.1; done
    http_port=$(python3 "$helpers" free-port)
    "$rx" --batch --gap 1 --http "$http_port" --dir odd "tcp:127.0.0.1:$(cat odd.port)" >odd.out 2>odd.err &
    rx_pid=$!
    for _ in $(seq 1 150); do [ -s odd.out ] && break; sleep 0.1; done
    status_frames=$(curl -s --max-time 5 "http://127.0.0.1:$http_port/status" | sed -n 's/.*"frames":\([0-9]*\).*/\1/p')
    kill -TERM "$rx_pid"
    wait "$rx_pid"
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    summary_frames=$(sed -n 's/.*: written, \([0-9]*\) frames.*/\1/p' odd.out)
    file_frames=$(python3 -c '
import sys
frames, in_frame, after_fend = 0, False, False
for b in open(sys.argv[1], "rb").read():
    if b == 0xC0:
        in_frame = after_fend = True
    elif in_frame and after_fend:
        after_fend = False
        frames += (b & 15) == 0
print(frames)' odd/pass-*.raw)
    check "frames: the file holds" 36 "$file_frames"
    check "frames: /status, the summary, the file" "36 36 36" "$status_frames $summary_frames $file_frames"
fi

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
