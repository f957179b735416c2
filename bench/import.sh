#!/usr/bin/env bash
# orbirx import at the scale of a satellite's whole history in the network's database,
# in two shapes of synthesized CSV export (newest first, about a million frames):
#   long   about 580 long passes from 5 observers (320 MB)
#   short  about 12,500 short passes from 12 observers (335 MB): years of passes that
#          each station hears a few frames of, so the files' creation is most of the work
# Each imported with --no-plot beside GNU sort ordering the same lines by their time into
# a file (the least any import has to do), three times each, on one core (taskset) and
# unpinned; the medians of the wall times and the largest peak resident memory (the
# import's includes the pages of the export it has mapped). The input is in the page
# cache for both, the disk flushed before each run. Goals: the import at most 1.0x sort's
# time, its peak memory at most the input's size.
# usage: bench/import.sh [BUILD] [FRAMES] [SHAPE...]     (default build, 1000000, long short)
set -eu
build="$(cd "${1:-build}" && pwd)"
frames="${2:-1000000}"
shift $(($# > 2 ? 2 : $#))
shapes="${*:-long short}"
src="$(cd "$(dirname "$0")/.." && pwd)"
rx="$build/orbirx"
synth="$build/orbisynth"
[ -x /usr/bin/time ] || { echo "bench/import.sh needs /usr/bin/time (Debian package time)"; exit 1; }
work="$(mktemp -d /tmp/orbirx-import-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# The core of the pinned runs: the last one this process may use.
core="$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')"

# Four passes' worth of frames to cycle through: spectra of four blocks, with side spectra.
for seed in 1 2 3 4; do
    "$synth" --seed "$seed" --spectrum "$seed" --blocks 0:4 --shuffle --other $((seed + 5)) "pass$seed.raw"
done

# run NAME COMMAND...: one run; appends "seconds peak-KB" to NAME.runs
run() {
    local name="$1"
    shift
    rm -rf passes sorted.csv && mkdir passes
    # Nothing of the set-up (or of the run before) is left for this run's flushes to write.
    sync
    /usr/bin/time -f "%e %M" -o "$name.time" "$@" >"$name.out" 2>"$name.err" || { echo "$name failed:"; cat "$name.err"; exit 1; }
    cat "$name.time" >>"$name.runs"
}
# median NAME: the median seconds and the largest peak of NAME's runs
median() {
    sort -n "$1.runs" | awk '{ s[NR] = $1; if ($2 > m) m = $2 } END { print s[int((NR + 1) / 2)], m }'
}

for shape in $shapes; do
    case "$shape" in
    long) python3 "$src/tests/e2e/network_exports.py" bench export.csv "$frames" 5 pass1.raw pass2.raw pass3.raw pass4.raw ;;
    short) python3 "$src/tests/e2e/network_exports.py" bench-short export.csv "$frames" 12 12500 pass1.raw pass2.raw pass3.raw pass4.raw ;;
    *) echo "unknown shape $shape (long, short)"; exit 2 ;;
    esac
    lines=$(wc -l <export.csv)
    bytes=$(stat -c %s export.csv)
    cat export.csv >/dev/null
    rm -f ./*.runs
    for i in 1 2 3; do
        run sort-pinned taskset -c "$core" env LC_ALL=C sort -t'|' -k1,1 -o sorted.csv export.csv
        run import-pinned taskset -c "$core" "$rx" import --no-plot --dir passes export.csv
        run sort env LC_ALL=C sort -t'|' -k1,1 -o sorted.csv export.csv
        run import "$rx" import --no-plot --dir passes export.csv
    done
    passes=$(ls passes | wc -l)
    printf '%s: %s lines, %d MB of CSV; %s pass files (medians of 3)\n' "$shape" "$lines" $((bytes >> 20)) "$passes"
    for cores in pinned unpinned; do
        suffix=$([ $cores = pinned ] && echo -pinned || true)
        read -r sort_s sort_kb < <(median "sort$suffix")
        read -r import_s import_kb < <(median "import$suffix")
        awk -v c="$cores" -v a="$import_s" -v b="$sort_s" -v m="$import_kb" -v k="$sort_kb" -v n="$bytes" 'BEGIN {
            printf "  %-8s sort %5.2f s %4d MB   import %5.2f s %4d MB   time %.2fx sort (goal 1.0x), memory %.2f of the input (goal 1.0)\n",
                c, b, k / 1024, a, m / 1024, a / b, m * 1024 / n }'
    done
    echo "  orbirx said: $(tail -1 import.err)"
done
