#!/usr/bin/env bash
# orbirx import at the edges of what it is given: a DIR that fills up (a small tmpfs)
# keeps every pass that fits, whole, and names the first that did not (status 4);
# standard input larger than DIR's free space is still read whole; a lost orbiplot
# result (7) is not hidden by input passed over (6); an export with a byte-order mark
# and a leap second loses no frame; every JSON summary line is valid UTF-8 JSON however
# odd the observers' names. The tmpfs needs root; those cases are skipped otherwise.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
synth="$bin/orbisynth"
export PATH="$bin:/usr/bin:/bin"
export PYTHONPATH="$src/tests/e2e"

"$synth" --seed 11 --spectrum 3 --blocks 0:2 --shuffle sent.raw
# Six passes an hour apart, about 10 KB of pass file each.
for hour in 10 11 12 13 14 15; do
    python3 "$src/tests/e2e/network_exports.py" plan sent.raw 2024-03-10T$hour:00:00 1000 "A:0:all" csv:p$hour.csv
done
cat p1[0-5].csv >six.csv
mkdir whole
"$rx" import --no-plot --dir whole six.csv >whole.out 2>whole.err </dev/null
check "six passes: status" 0 $?
check "six passes: written" 6 "$(ls whole | wc -l)"

# --- A DIR that fills up: the passes that fit kept whole, the first that did not named ---
mkdir full
if mount -t tmpfs -o size=24k tmpfs full 2>mount.err; then
    trap 'umount "$work/full" 2>/dev/null; rm -rf "$work"' EXIT
    "$rx" import --no-plot --dir full six.csv >full.out 2>full.err </dev/null
    check "full: status" 4 $?
    kept=$(ls full | wc -l)
    [ "$kept" -ge 1 ] && [ "$kept" -lt 6 ] || check "full: some passes kept, not all" "1 to 5" "$kept"
    for f in $(ls full); do
        cmp -s "whole/$f" "full/$f" || check "full: $f whole" same different
    done
    first_missing="$(comm -23 <(ls whole) <(ls full) | head -1)"
    grep -q "^orbirx import: $first_missing and the $((5 - kept)) passes\? after it not written: cannot write into full: No space left on device$" full.err ||
        check "full: the first pass not written named" "$first_missing" "$(cat full.err)"
    grep -q "6 passes: $kept written, 0 unchanged in full" full.err || check "full: closing line" "$kept written" "$(cat full.err)"
    check "full: nothing hidden left" "" "$(ls -A full | grep -v '^pass-')"

    # Standard input larger than the free space: its spool falls back to memory, and the
    # frames are all read (the passes that fit are written as before).
    umount full && mount -t tmpfs -o size=24k tmpfs full
    "$rx" import --no-plot --dir full - <six.csv >piped.out 2>piped.err
    check "piped into a full DIR: status" 4 $?
    grep -q "orbirx import: 198 frames from 1 input in 6 passes" piped.err ||
        check "piped into a full DIR: every frame read" "198 frames" "$(cat piped.err)"
else
    echo "orbirx_import_limits: the full-DIR cases skipped: a tmpfs cannot be mounted here ($(cat mount.err))"
fi

# --- A lost result comes first: status 7 even though a line was passed over ---
mkdir lost
{ cat p10.csv; echo "2024-03-10 10:00:00|A6ZZ||A"; } >lost.csv
ORBIPLOT_FAULT=write:ENOSPC:0:.sx "$rx" import --dir lost lost.csv >lost.out 2>lost.err </dev/null
check "lost result and a bad line: status" 7 $?
grep -q "lost.csv:34: 'Z' is not a hex digit" lost.err || check "lost result: the bad line told" told "$(cat lost.err)"
grep -q "orbiplot on pass-20240310-100000.raw ended with status 3" lost.err ||
    check "lost result: told" "status 3" "$(cat lost.err)"

# --- A byte-order mark and a leap second: no frame lost ---
python3 "$src/tests/e2e/network_exports.py" plan sent.raw 2016-12-31T23:59:40 1000 "A:0:all" csv:leap.csv
python3 - leap.csv <<'PY'
import sys
path = sys.argv[1]
lines = open(path).read().splitlines(True)
# Newest first: the times from 00:00:12 on were a second late once the leap second came.
out = []
for line in lines:
    t, rest = line.split("|", 1)
    if t >= "2017-01-01 00:00:00":
        h, m, s = t[11:].split(":")
        secs = int(h) * 3600 + int(m) * 60 + int(s) - 1
        t = "2017-01-01 %02d:%02d:%02d" % (secs // 3600, secs // 60 % 60, secs % 60) if secs >= 0 else "2016-12-31 23:59:60"
    out.append(t + "|" + rest)
open(path, "w").write("\ufeff" + "".join(out))
PY
grep -q "23:59:60" leap.csv || check "leap: the export holds a leap second" yes no
mkdir leap
"$rx" import --no-plot --json --dir leap leap.csv >leap.out 2>leap.err </dev/null
check "leap and byte-order mark: status" 0 $?
python3 - leap.out <<'PY' || check "leap: every frame, in one pass" "33 frames" "$(cat leap.out leap.err)"
import json, sys
[p] = [json.loads(line) for line in open(sys.argv[1])]
assert p["pass"] == "pass-20161231-235940.raw" and p["frames"] == 33, p
assert p["last"] == "2017-01-01T00:00:11.000Z", p
PY

# --- JSON summaries are UTF-8 whatever the observers are called ---
frame="$(python3 -c "import network_exports as n; print(n.frames_of(open('sent.raw','rb').read())[0].hex())")"
printf '{"timestamp": "2024-03-10T09:53:03Z", "frame": "%s", "observer": "lone \\ud800 %s"}\n' "$frame" "$(printf '\377\300')" >odd.json
mkdir odd
"$rx" import --no-plot --json --per-station --dir odd odd.json >odd.out 2>odd.err </dev/null
check "odd names: status" 0 $?
python3 - odd.out <<'PY' || check "odd names: valid UTF-8 JSON" valid "$(od -c odd.out | head)"
import json, sys
line = open(sys.argv[1], "rb").read()
p = json.loads(line.decode("utf-8", errors="strict"))
assert p["stations"] == ["lone \ufffd \ufffd\ufffd"], p["stations"]
PY

[ $failures -eq 0 ] && echo "orbirx_import_limits: all passed"
exit $failures
