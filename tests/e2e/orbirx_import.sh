#!/usr/bin/env bash
# orbirx import end to end: three stations in three of the network's forms (CSV, JSON,
# a folder of frame files), each with a third of the chunks missing, merged into one pass
# whose spectrum file is orbiplot's on the capture that holds every chunk once; the
# order of the frames, the split at the gap, the copies kept once or all, each station's
# own capture and its share in the summary (text and JSON), the timestamp frames passed
# over by orbiplot, the re-import that changes nothing, every kind of bad input (told
# with its file and line or byte, the rest imported, status 6), a DIR that cannot be
# written (status 4, nothing read, nothing left), and names from the input that never
# choose a path. Frames come from orbisynth, written out by tests/e2e/network_exports.py.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
synth="$bin/orbisynth"
exports="$src/tests/e2e/network_exports.py"
export PATH="$bin:/usr/bin:/bin"
export PYTHONPATH="$src/tests/e2e"

# The pass as sent: the header and all 32 chunks of spectrum 3, blocks 0 to 2.
"$synth" --seed 11 --spectrum 3 --blocks 0:2 --shuffle sent.raw
mkdir ref && cp sent.raw ref/ && (cd ref && orbiplot /b sent.raw >/dev/null </dev/null)
[ -s ref/sent.sx3 ] || { echo "FAIL orbiplot made no spectrum of the capture"; exit 1; }
start=2024-03-10T09:53:03
pass=pass-20240310-095303.raw

# Each station misses every third frame, a different third each; their clocks differ
# by a fraction of the second between frames.
python3 "$exports" plan sent.raw $start 1000 "Station_22-KO04hr:0:every:3:0" csv:a.csv
python3 "$exports" plan sent.raw $start 1000 "W1AW/p:150:every:3:1" json-array:b.json
python3 "$exports" plan sent.raw $start 1000 "unused:300:every:3:2" frames:c-frames

# data_frames FILE: the data frames of a capture in order, one hex line each.
data_frames() {
    python3 -c "import sys, network_exports as n; print('\n'.join(f.hex() for f in n.frames_of(open(sys.argv[1], 'rb').read())))" "$1"
}
# only_documented_names DIR: every name in DIR is a pass, a station's capture of a pass,
# a result orbiplot names after one of them, or the log.
only_documented_names() {
    local odd
    odd="$(cd "$1" && ls -A | grep -Ev '^pass-[0-9]{8}-[0-9]{6}(-[0-9]{1,2})?(\+[A-Za-z0-9_][A-Za-z0-9_-]*)?\.(raw|s[xp][0-9a-f]|qx[0-9a-f])$|^spectrum\.log$')"
    check "$1: only documented names" "" "$odd"
}

# --- The three-station merge, each station's own capture beside it ---
mkdir merged
"$rx" import --per-station --dir merged a.csv b.json c-frames -- /l >merged.out 2>merged.err </dev/null
check "merge: status" 0 $?
cmp -s ref/sent.sx3 "merged/${pass%.raw}.sx3" || check "merge: spectrum file is the one of every chunk once" same different
check "merge: the frames as sent, in order" "$(data_frames sent.raw)" "$(data_frames merged/$pass)"
line="$(cat merged.out)"
[[ "$line" =~ ^$pass:\ written,\ 33\ frames\ \(66\ copies\)\ from\ 3\ stations\;\ spectrum\ 3\ 100\.00\ %\ complete\ \[observation-4242\ ([0-9.]+)\ %,\ W1AW_p\ ([0-9.]+)\ %,\ Station_22-KO04hr\ ([0-9.]+)\ %\]$ ]] ||
    check "merge: summary" "33 frames from 3 stations, 100 % and each station's share" "$line"
check "merge: nothing but the summary on standard output" 1 "$(wc -l <merged.out)"
grep -q "^orbiplot version" merged.err || check "merge: orbiplot's banner on standard error" banner "$(cat merged.err)"
for share in "${BASH_REMATCH[@]:1}"; do
    [ "${share%%.*}" -lt 100 ] || check "merge: a station alone is incomplete" "below 100" "$share"
done
for station in Station_22-KO04hr W1AW_p observation-4242; do
    [ -s "merged/${pass%.raw}+$station.sx3" ] || check "merge: $station's own spectrum file" written missing
done
check "merge: one log record per spectrum file" 4 "$(grep -c '\.sx3' merged/spectrum.log)"
only_documented_names merged

# The same as JSON lines: every documented field, with the figures of the text line.
"$rx" import --per-station --json --no-plot --dir merged a.csv b.json c-frames >json.out 2>json.err </dev/null
check "json: status" 0 $?
python3 - json.out <<'PY' || check "json: fields" documented different
import json, sys
p = json.loads(open(sys.argv[1]).read())
assert p["pass"] == "pass-20240310-095303.raw" and p["state"] == "unchanged", p
assert p["first"] == "2024-03-10T09:53:03.000Z" and p["last"] == "2024-03-10T09:53:35.150Z", p
assert p["frames"] == 33 and p["copies"] == 66 and p["plotted"] is False, p
# The frame files' names give whole seconds, the JSON milliseconds: frame 0 came first
# from the folder, then from the JSON.
assert p["stations"] == ["observation-4242", "W1AW/p", "Station_22-KO04hr"], p
[s] = p["spectra"]
assert s == {"number": 3, "file": "pass-20240310-095303.sx3", "complete": 100.0, "present_chunks": 32,
             "chunk_slots": 32, "set_aside": False}, s
for station in p["per_station"]:
    assert station["pass"] == "pass-20240310-095303+%s.raw" % station["station"].replace("/", "_"), station
    assert station["state"] == "unchanged" and 0 < station["spectra"][0]["complete"] < 100, station
PY

# orbiplot's runs (the merged capture, each station's) leave standard output JSON lines alone.
"$rx" import --per-station --json --dir plotted a.csv b.json c-frames >plotted.out 2>plotted.err </dev/null
check "json with orbiplot: status" 0 $?
python3 -c 'import json, sys; [json.loads(l) for l in open(sys.argv[1])]' plotted.out ||
    check "json with orbiplot: standard output" "JSON lines only" "$(cat plotted.out)"
check "json with orbiplot: one line" 1 "$(wc -l <plotted.out)"
grep -q "^orbiplot version" plotted.err || check "json with orbiplot: the banner on standard error" banner "$(cat plotted.err)"

# --- Importing again changes nothing, and says so ---
before="$(cd merged && md5sum * | sort)"
"$rx" import --per-station --dir merged a.csv b.json c-frames -- /l >again.out 2>again.err </dev/null
check "re-import: status" 0 $?
check "re-import: DIR as it was (no orbiplot run, no log record)" "$before" "$(cd merged && md5sum * | sort)"
grep -q "^$pass: unchanged, 33 frames" again.out || check "re-import: says unchanged" unchanged "$(cat again.out)"
grep -q "1 pass: 0 written, 1 unchanged" again.err || check "re-import: closing line" "0 written, 1 unchanged" "$(cat again.err)"
# Copies heard later change nothing either: the pass keeps each frame's first copy.
python3 "$exports" plan sent.raw $start 1000 "late:500:all" csv:late.csv
"$rx" import --no-plot --dir merged a.csv b.json c-frames late.csv >late.out 2>late.err </dev/null
grep -q "^$pass: unchanged, 33 frames (99 copies) from 4 stations" late.out || check "later copies" unchanged "$(cat late.out)"
# Other frames in a pass that exists: a new name, the old file left.
"$synth" --seed 13 --spectrum 6 --blocks 0:1 more.raw
python3 "$exports" plan more.raw $start 1000 "other:200:all" csv:more.csv
"$rx" import --no-plot --dir merged a.csv b.json c-frames more.csv >more.out 2>more.err </dev/null
check "more frames: status" 0 $?
grep -q "^pass-20240310-095303-2.raw: written, 50 frames (83 copies) from 4 stations" more.out ||
    check "more frames: the next name" pass-20240310-095303-2.raw "$(cat more.out)"
check "more frames: the first pass left" "$(echo "$before" | grep " $pass\$")" "$(cd merged && md5sum $pass)"

# --- Copies: kept once, or all with --every-copy ---
python3 "$exports" plan sent.raw $start 1000 "A:0:all;B:100:all;C:200:all" csv:all3.csv
mkdir once every
"$rx" import --dir once all3.csv >once.out 2>&1 </dev/null
grep -q "^$pass: written, 33 frames (99 copies) from 3 stations; spectrum 3 100.00 % complete$" once.out ||
    check "copies once" "33 frames (99 copies)" "$(cat once.out)"
"$rx" import --every-copy --dir every all3.csv >every.out 2>&1 </dev/null
grep -q "^$pass: written, 99 frames from 3 stations; spectrum 3 100.00 % complete$" every.out ||
    check "every copy" "99 frames" "$(cat every.out)"
cmp -s ref/sent.sx3 "every/${pass%.raw}.sx3" || check "every copy: the same spectrum" same different

# --- The gap: a frame exactly the gap after the one before begins the next pass ---
python3 "$exports" plan sent.raw $start 5000 "A:0:0-3" csv:spaced.csv
for gap_case in "5 4" "6 1"; do
    read -r gap expected <<<"$gap_case"
    rm -rf gap && mkdir gap
    "$rx" import --no-plot --gap "$gap" --dir gap spaced.csv >/dev/null 2>&1 </dev/null
    check "gap $gap: passes" "$expected" "$(ls gap | wc -l)"
done
python3 "$exports" plan sent.raw 2024-03-10T11:30:00 1000 "A:0:all" hex-spaced:later.hex
rm -rf gap && mkdir gap
"$rx" import --no-plot --dir gap a.csv later.hex >/dev/null 2>&1 </dev/null
check "two passes of one day" "pass-20240310-095304.raw pass-20240310-113000.raw" "$(cd gap && echo *)"

# --- orbiplot passes over the timestamp frames: the same results without them ---
"$synth" --seed 12 --spectrum 4 --blocks 0:1 --other 5 --photo 3 --photo-number 2 mixed.raw
python3 "$exports" plan mixed.raw $start 700 "A:0:all" kiss:mixed.kss
mkdir stamped plain
"$rx" import --dir stamped mixed.kss -- /s /l >/dev/null 2>&1 </dev/null
python3 - stamped/$pass plain/$pass <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
kept, i = bytearray(), 0
for frame in data.split(b"\xc0"):
    if frame and frame[0] & 0x0F != 0x09:
        kept += b"\xc0" + frame + b"\xc0"
open(sys.argv[2], "wb").write(kept)
PY
(cd plain && orbiplot /s /l $pass >/dev/null </dev/null)
rm stamped/${pass%.raw}.sx5 stamped/spectrum.log plain/spectrum.log  # the import also ran orbiplot on the side file
check "timestamp frames: the same files" "$(cd plain && ls)" "$(cd stamped && ls)"
for f in $(cd plain && ls); do
    [ "$f" = "$pass" ] || cmp -s "plain/$f" "stamped/$f" || check "timestamp frames: $f" same different
done

# --- Bad input: told with its file and line or byte, the rest imported, status 6 ---
head -c 50 "$src/tests/fixtures/import/kiss.pcap" >cut.pcap
python3 -c "
import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[20] = 1; open('linktype.pcap', 'wb').write(d)" \
    "$src/tests/fixtures/import/kiss.pcap"
printf '2024-03-10 09:53:03|A6A08A86ZZ40||A\n' >badhex.csv
printf '2024-03-10 09:53:03|A6A08A86A||A\n' >odd.csv
printf '2024-13-10 09:53:03|A6A08A86A840||A\n' >badtime.csv
printf '[\n {"timestamp": "2024-03-10T09:53:03Z", "frame": "A6A0"},\n {"timestamp": 3 "frame": "A6"}\n]\n' >syntax.json
printf '{"timestamp": "yesterday", "frame": "A6A08A86A840"}\n' >badstamp.json
printf '\300\300\300' >empty.kss
mkdir empty-folder
printf '\211PNG\r\n\032\n' >picture.png
bad_case() {
    local name="$1" input="$2" expected="$3"
    rm -rf bad && mkdir bad
    "$rx" import --no-plot --dir bad "$input" all3.csv >bad.out 2>bad.err </dev/null
    check "$name: status" 6 $?
    grep -qF "orbirx import: $expected" bad.err || check "$name: message" "$expected" "$(cat bad.err)"
    [ -s "bad/$pass" ] || check "$name: the rest imported" "$pass" "$(ls bad)"
}
bad_case "bad hex" badhex.csv "badhex.csv:1: 'Z' is not a hex digit (column 9)"
bad_case "odd digits" odd.csv "odd.csv:1: an odd number of hex digits (9)"
bad_case "bad time" badtime.csv 'badtime.csv:1: the time "2024-13-10 09:53:03" does not parse'
bad_case "json syntax" syntax.json "syntax.json:3 (byte 76): ',' or '}' expected"
bad_case "json time" badstamp.json 'badstamp.json:1 (byte 0): the timestamp "yesterday" does not parse'
bad_case "cut pcap record" cut.pcap "cut.pcap:byte 24: a record of 89 bytes cut off after 10"
bad_case "link type" linktype.pcap "linktype.pcap:byte 20: link type 1 is neither AX.25 KISS (202) nor AX.25 (3)"
bad_case "no frame" empty.kss "empty.kss: holds no frame"
bad_case "empty folder" empty-folder "empty-folder: an empty folder"
bad_case "unknown form" picture.png "picture.png: not a form orbirx import reads"
bad_case "missing file" missing.csv "missing.csv: cannot open: No such file or directory"

# --- DIR that cannot be written: status 4 before any input is read, nothing left ---
mkfifo never-written
: >a-file
timeout 10 "$rx" import --no-plot --dir a-file/passes never-written >nodir.out 2>nodir.err </dev/null
check "DIR that cannot be made: status (the pipe never opened)" 4 $?
grep -q "cannot write pass files into a-file/passes: Not a directory" nodir.err ||
    check "DIR that cannot be made: message" "cannot write pass files into a-file/passes" "$(cat nodir.err)"
# A DIR that is missing is made, with the folders above it, and said.
"$rx" import --no-plot --dir made/here all3.csv >made.out 2>made.err </dev/null
check "missing DIR: made" "yes 1" "$([ -d made/here ] && echo yes) $(grep -c 'did not exist: made it' made.err)"
mkdir small
(ulimit -f 2 && exec "$rx" import --no-plot --dir small all3.csv) >full.out 2>full.err </dev/null
check "full DIR: status" 4 $?
grep -q "^orbirx import: $pass not written: cannot write into small: File too large$" full.err || check "full DIR: message" "File too large" "$(cat full.err)"
check "full DIR: nothing partial left" "" "$(ls -A small)"

# --- Names from the input never choose a path ---
python3 "$exports" plan sent.raw $start 1000 "../../escape:0:0-9;a b:10:10-19;a_b:20:20-29;-rf:30:30-32" csv:names.csv
mkdir -p names/dir
"$rx" import --per-station --no-plot --dir names/dir names.csv >names.out 2>names.err </dev/null
check "names: status" 0 $?
check "names: nothing beside DIR" dir "$(ls names)"
only_documented_names names/dir
check "names: made safe and distinct" \
    "pass-20240310-095303+______escape.raw pass-20240310-095303+_rf.raw pass-20240310-095303+a_b.raw pass-20240310-095303+a_b_2.raw pass-20240310-095303.raw" \
    "$(cd names/dir && echo *)"

# --- Standard input, and a form named on the command line ---
rm -rf piped && mkdir piped
"$rx" import --no-plot --dir piped - <a.csv >piped.out 2>&1
check "standard input" "pass-20240310-095304.raw: written, 22 frames from 1 station; not plotted" "$(head -1 piped.out)"
rm -rf forced && mkdir forced
"$rx" import --no-plot --format csv --dir forced b.json >forced.out 2>forced.err </dev/null
check "json read as csv: status" 6 $?
"$rx" import --no-plot --format json --dir forced b.json >/dev/null 2>&1 </dev/null
check "json read as json: status" 0 $?
"$rx" import --no-plot --dir forced -- /l >usage.out 2>usage.err </dev/null
check "no INPUT: status" 2 $?
check "no INPUT: one line and where to look" "orbirx import: INPUT is missing
Try 'orbirx import --help' for more information." "$(cat usage.err)"
"$rx" import --no-plot --fo csv --di forced a.csv >/dev/null 2>prefix.err </dev/null
check "unique prefixes: status" 0 $?
"$rx" import --no-plot --colour a.csv >/dev/null 2>bad.err </dev/null
check "unknown option: status" 2 $?
check "unknown option: one line and where to look" "orbirx import: unknown option --colour
Try 'orbirx import --help' for more information." "$(cat bad.err)"

[ $failures -eq 0 ] && echo "orbirx_import: all passed"
exit $failures
