#!/bin/sh
# An archive on all cores: 1000 captures of one 100 KB pass each (orbisynth), in folders
# whose names hold spaces, processed the way operators do it, one orbiplot process per
# capture started by xargs with 1, 2, 4, 8 and all cores' worth of processes at once,
# every run appending its record to one shared log. The floor program (kiss_floor) is
# driven the same way. Then the archive in batches of 64 captures a process on one core
# (BATCH_CPU, default the last) against the floor over all captures in one process. Then
# one short run on its own: orbiplot against the floor on one capture, started directly
# (bench/run_timer), and a run whose capture does not exist.
#
#   bench/archive.sh [BUILD_DIR]      (default: build; RUNS=3, SHORT_RUNS=200,
#                                      WORK=BUILD_DIR/bench-archive)
#
# Figures: the median wall time over RUNS rounds (floor, text and VGA taken in turn in
# each round), captures per second and MB/s; for the short run the median, lowest and
# highest of SHORT_RUNS runs in milliseconds, and the ratio to the floor's median.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${RUNS:-3}
short_runs=${SHORT_RUNS:-200}
work=${WORK:-$build/bench-archive}
orbiplot=$build/orbiplot
floor=$build/bench/kiss_floor
synth=$build/orbisynth
timer=$build/bench/run_timer
for tool in "$orbiplot" "$floor" "$synth" "$timer"; do
    [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"
cores=$(nproc)

# --- The archive: ten folders of 100 captures (kept between runs; remade when missing) ---
if [ ! -s "archive/day 9/pass 999.raw" ]; then
    rm -rf archive && mkdir -p archive
    "$synth" --seed 1 --blocks 0:2 --photo 4 --foreign 4 --size 100K one.raw
    d=0
    while [ $d -lt 10 ]; do
        mkdir -p "archive/day $d"
        i=0
        while [ $i -lt 100 ]; do cp one.raw "archive/day $d/pass $((d * 100 + i)).raw"; i=$((i + 1)); done
        d=$((d + 1))
    done
fi
total_mb=$(find archive -name '*.raw' -printf '%s\n' | awk '{s += $1} END {printf "%.1f", s / 1048576}')
captures=$(find archive -name '*.raw' | wc -l)

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
clean() { find archive -name '*.sx3' -delete; rm -f archive.log; }
# all_at_once NAME P COMMAND...: one pass over the archive with P processes at a time,
# appending the wall time in seconds to times.NAME.
all_at_once() {
    name=$1; p=$2; shift 2
    clean
    start=$(date +%s%N)
    find archive -name '*.raw' -print0 | xargs -0 -P "$p" -n 1 "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$start $end" | awk '{printf "%.4f\n", ($2 - $1) / 1e9}' >> "times.$name"
}

echo "archive: $captures captures, $total_mb MB in all; median of $runs rounds; $cores cores"
printf '%-10s %-26s %9s %12s %9s %12s\n' processes program seconds captures/s MB/s "/ floor"
counts="1 2 4 8"
[ "$cores" -gt 8 ] && counts="$counts $cores"
for p in $counts; do
    rm -f times.*
    r=0
    while [ $r -lt "$runs" ]; do
        all_at_once floor "$p" "$floor"
        all_at_once text "$p" "$orbiplot" /t /b /l./archive.log
        all_at_once vga "$p" "$orbiplot" /b /l./archive.log
        r=$((r + 1))
    done
    floor_s=$(median < times.floor)
    for what in floor text vga; do
        s=$(median < "times.$what")
        case $what in
            floor) label="floor (kiss_floor)";;
            text) label="orbiplot /t /b /l";;
            vga) label="orbiplot /b /l (VGA)";;
        esac
        awk -v p="$p" -v l="$label" -v s="$s" -v n="$captures" -v mb="$total_mb" -v f="$floor_s" \
            'BEGIN {printf "%-10s %-26s %9.3f %12.0f %9.1f %12.2f\n", p, l, s, n / s, mb / s, s / f}'
    done
done
clean
rm -f times.*
echo

# --- In batches on one core: 64 captures a process, as docs/usage.md's example runs them,
# against the floor over all of them in one process (a result file each) ---
cpu=${BATCH_CPU:-$((cores - 1))}
# in_batches NAME COMMAND...: one pass over the archive on CPU $cpu, appending the seconds.
in_batches() {
    name=$1; shift
    clean
    find archive -name '*.floor' -delete
    start=$(date +%s%N)
    find archive -name '*.raw' -print0 | taskset -c "$cpu" xargs -0 "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$start $end" | awk '{printf "%.4f\n", ($2 - $1) / 1e9}' >> "times.$name"
}
r=0
while [ $r -lt "$runs" ]; do
    in_batches floor "$floor" --each
    in_batches batches -n 64 "$orbiplot" /b /t
    r=$((r + 1))
done
floor_s=$(median < times.floor)
batches_s=$(median < times.batches)
echo "in batches on CPU $cpu, median of $runs rounds: seconds for the $captures captures"
awk -v f="$floor_s" -v b="$batches_s" -v n="$captures" 'BEGIN {
    printf "  %-44s %7.3f\n", "floor, all in one process (kiss_floor --each)", f
    printf "  %-44s %7.3f  %5.2f x floor  (%.0f us a capture)\n", "orbiplot /b /t, 64 a process (xargs -n 64)", b, b / f, b / n * 1e6 }'
clean
find archive -name '*.floor' -delete
rm -f times.*
echo

# --- One short run ---
capture="archive/day 0/pass 0.raw"
# Beside them, where a run's time goes: /bin/true (a process that loads libc and ends),
# orbiplot printing its usage text (its own start and end, no set-up), and orbiplot on a
# file that does not exist (the set-up of the emulated machine and the closing banner).
out=$("$timer" "$short_runs" --remove "archive/day 0/pass 0.sx3" \
      -- "$floor" "$capture" \
      -- "$orbiplot" /t /b "./$capture" \
      -- "$orbiplot" /b "./$capture" \
      -- "$orbiplot" /t /b ./absent.raw \
      -- "$orbiplot" \
      -- /bin/true)
floor_ms=$(echo "$out" | sed -n 1p | awk '{print $1}')
echo "one short run, $short_runs runs each in turn, started directly: median (lowest, highest) ms"
echo "$out" | awk -v f="$floor_ms" '
    NR == 1 {l = "floor (kiss_floor), one capture"}
    NR == 2 {l = "orbiplot /t /b, one capture"}
    NR == 3 {l = "orbiplot /b (VGA), one capture"}
    NR == 4 {l = "orbiplot /t /b, no such file"}
    NR == 5 {l = "orbiplot, usage text only"}
    NR == 6 {l = "/bin/true"}
    {printf "  %-34s %7.3f (%6.3f, %7.3f)  %5.2f x floor\n", l, $1, $2, $3, $1 / f}'
rm -f "archive/day 0/pass 0.sx3"
