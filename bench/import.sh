#!/usr/bin/env bash
# orbirx import at the scale of a satellite's whole history in the network's database: a
# synthesized CSV export of about a million frames from several observers (about 300 MB,
# newest first), imported with --no-plot, beside GNU sort ordering the same lines by
# their time (the least any import has to do). One run each, the input in the page cache
# for both, the disk flushed before each; wall time and peak resident memory from
# /usr/bin/time (the import's includes the pages of the export it has mapped). Goals: the import at
# most 1.0x sort's time, its peak memory at most the input's size.
# usage: bench/import.sh [BUILD] [FRAMES] [OBSERVERS]     (default build, 1000000, 5)
set -eu
build="$(cd "${1:-build}" && pwd)"
frames="${2:-1000000}"
observers="${3:-5}"
src="$(cd "$(dirname "$0")/.." && pwd)"
rx="$build/orbirx"
synth="$build/orbisynth"
[ -x /usr/bin/time ] || { echo "bench/import.sh needs /usr/bin/time (Debian package time)"; exit 1; }
work="$(mktemp -d /tmp/orbirx-import-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Four passes' worth of frames to cycle through: spectra of four blocks, with side spectra.
for seed in 1 2 3 4; do
    "$synth" --seed "$seed" --spectrum "$seed" --blocks 0:4 --shuffle --other $((seed + 5)) "pass$seed.raw"
done
python3 "$src/tests/e2e/network_exports.py" bench export.csv "$frames" "$observers" pass1.raw pass2.raw pass3.raw pass4.raw
lines=$(wc -l <export.csv)
bytes=$(stat -c %s export.csv)
cat export.csv >/dev/null

# measure NAME COMMAND...: prints NAME seconds peak-KB
measure() {
    local name="$1"
    shift
    # Nothing of the set-up (or of the run before) is left for this run's flushes to write.
    sync
    /usr/bin/time -f "%e %M" -o "$name.time" "$@" >"$name.out" 2>"$name.err" || { echo "$name failed:"; cat "$name.err"; exit 1; }
    read -r seconds kb <"$name.time"
    echo "$name $seconds $kb"
}
mkdir passes
read -r _ sort_s sort_kb < <(measure sort env LC_ALL=C sort -t'|' -k1,1 export.csv)
read -r _ import_s import_kb < <(measure import "$rx" import --no-plot --dir passes export.csv)
passes=$(ls passes | wc -l)
summary=$(tail -1 import.err)

printf 'input: %s lines, %d MB of CSV from %s observers; %s pass files\n' "$lines" $((bytes >> 20)) "$observers" "$passes"
printf '  %-28s %8s s  %8d MB peak\n' "sort -t'|' -k1,1 (LC_ALL=C)" "$sort_s" $((sort_kb >> 10))
printf '  %-28s %8s s  %8d MB peak\n' "orbirx import --no-plot" "$import_s" $((import_kb >> 10))
awk -v a="$import_s" -v b="$sort_s" -v m="$import_kb" -v n="$bytes" 'BEGIN {
    printf "  time ratio import/sort: %.2fx (goal at most 1.0x)\n", a / b
    printf "  peak memory / input size: %.2f (goal at most 1.0)\n", m * 1024 / n }'
echo "  orbirx said: $summary"
