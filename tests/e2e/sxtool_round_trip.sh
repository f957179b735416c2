#!/usr/bin/env bash
# The operator's round trip on the command line: two partial receptions of one spectrum,
# read by orbiplot in batch mode, merged by sxtool into the very file orbiplot writes from
# both captures read as one; a second merge to the same name is refused and changes nothing.
set -u
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
"$bin/orbisynth" --blocks 1:5 --drop 0 --drop 7 --drop 8 --shuffle pass1.raw || fail=1
"$bin/orbisynth" --blocks 1:5 --seed 5 --drop 30 --drop 63 --no-header pass2.raw || fail=1
cat pass1.raw pass2.raw > both.raw
timeout 60 "$bin/orbiplot" /t /b ./pass1.raw ./pass2.raw ./both.raw < /dev/null > out.txt 2>&1 || fail=1
"$bin/sxtool" merge merged.sx3 pass1.sx3 pass2.sx3 || { echo "FAIL: merge"; fail=1; }
cmp merged.sx3 both.sx3 || { echo "FAIL: merge differs from both.sx3"; fail=1; }
cp merged.sx3 before.sx3
"$bin/sxtool" merge merged.sx3 pass2.sx3 2> err.txt
status=$?
[ $status -eq 4 ] || { echo "FAIL: second merge status $status"; fail=1; }
cmp merged.sx3 before.sx3 || { echo "FAIL: existing output changed"; fail=1; }
"$bin/sxtool" info merged.sx3 | grep -q "missing chunks:   none" || { echo "FAIL: info"; fail=1; }
[ "$("$bin/sxtool" csv pass1.sx3 | wc -l)" -eq $((1 + 61 * 128)) ] || { echo "FAIL: csv rows"; fail=1; }
"$bin/sxtool" png merged.sx3 merged.png || { echo "FAIL: png"; fail=1; }
[ "$(head -c 8 merged.png | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || { echo "FAIL: not a PNG"; fail=1; }
[ $fail -eq 0 ] || cat out.txt err.txt
exit $fail
