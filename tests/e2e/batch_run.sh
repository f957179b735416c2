#!/usr/bin/env bash
# A whole unattended batch run over several captures, standard input closed: the spectrum
# files, side files and log records a user expects; then the same run again, which
# appends to the side files and the log but never replaces a spectrum file.
bin="$ORBIPLOT_BIN_DIR/orbiplot"
synth="$ORBIPLOT_BIN_DIR/orbisynth"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

"$synth" --seed 7 --spectrum 3 --blocks 0:2 --shuffle --repeat 20 a.raw
"$synth" --seed 8 --spectrum 10 --blocks 1:3 --drop 0 --drop 5 --other 5 --photo 3 --photo-number 2 b.raw
: > c.raw
"$synth" --seed 9 --spectrum 4 --blocks 0:1 --cut --fend-runs --ports --repeaters 2 d.raw

env -i PATH=/usr/bin:/bin "$bin" /s /l ./a.raw ./b.raw ./c.raw ./d.raw >out1.txt <&-
check "first run status" 0 $?
check "a.sx3 size" 4358 "$(stat -c %s a.sx3)"       # 258 + 2050 x 2
check "b.sxa size" 4358 "$(stat -c %s b.sxa)"
check "d.sx4 size" 2308 "$(stat -c %s d.sx4)"
check "no spectrum from the empty capture" "" "$(ls c.sx* 2>/dev/null)"
check "b.sp5 exists" yes "$([ -s b.sp5 ] && echo yes)"
check "b.qx2 exists" yes "$([ -s b.qx2 ] && echo yes)"
check "log records" 3 "$(grep -c 'percent complete' spectrum.log)"
check "log names the spectrum files" "./a.sx3 ./b.sxa ./d.sx4" "$(grep -a '\.sx' spectrum.log | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')"
grep -q "^./b.sxa"$'\r'"$" spectrum.log || { echo "FAIL log line ends are CR LF"; failures=$((failures + 1)); }

# The side file of spectrum 5 is itself a capture: it assembles spectrum 5.
env -i PATH=/usr/bin:/bin "$bin" /b ./b.sp5 >/dev/null <&-
check "b.sx5 from the side file" 4358 "$(stat -c %s b.sx5)"

cp a.sx3 a.before; cp b.sp5 sp5.before; cp b.qx2 qx2.before
printf 'tampered' >> a.sx3; cp a.sx3 a.tampered
env -i PATH=/usr/bin:/bin "$bin" /s /l ./a.raw ./b.raw >out2.txt <&-
check "second run status" 0 $?
cmp -s a.sx3 a.tampered || { echo "FAIL an existing spectrum file was replaced without a yes"; failures=$((failures + 1)); }
check "side frames appended again" "$(( $(stat -c %s sp5.before) * 2 ))" "$(stat -c %s b.sp5)"
check "picture frames appended again" "$(( $(stat -c %s qx2.before) * 2 ))" "$(stat -c %s b.qx2)"
check "log grows" 5 "$(grep -c 'percent complete' spectrum.log)"

[ $failures -eq 0 ] && echo "batch_run: all passed"
exit $failures
