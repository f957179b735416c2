#!/bin/sh
# The benchmark run: synthesizes the corpora with orbisynth, then times whole runs of
# orbiplot and of the floor program (bench/kiss_floor.cpp) side by side, and prints the
# median of each figure over several runs, the ratios the goals are stated in, MB/s,
# frames/s and peak resident memory (GNU time's maximum resident set).
#
#   bench/run.sh [BUILD_DIR]          (default: build; RUNS=5, WORK=BUILD_DIR/bench-corpora)
#
# Corpora: (a) repeated passes of one spectrum (data frames of one number and block range,
# all in the plotted part of the axis, a header frame per pass, PHOTO and other frames),
# 512 MB and 1 MB, and 64 MB for the live terminal view (tmux panes of 80x25, 80x24 and
# 200x60); (b) every frame but the first of another spectrum number, so each goes to a
# side file; (c) 1000 captures of about 100 KB, in one run, against one run over the same
# bytes as one file; (d) captures of other shapes, timed by bench/shapes.sh; then the live
# reception figures of bench/live_latency.py (python3).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${RUNS:-5}
work=${WORK:-$build/bench-corpora}
orbiplot=$build/orbiplot
floor=$build/bench/kiss_floor
synth=$build/orbisynth
for tool in "$orbiplot" "$floor" "$synth" /usr/bin/time; do
    [ -x "$tool" ] || { echo "missing $tool (build first; GNU time: apt-get install time)" >&2; exit 2; }
done
mkdir -p "$work"
cd "$work"

# --- Corpora (kept between runs; remade when missing) ---
pass="--seed 1 --blocks 0:2 --photo 4 --foreign 4"
[ -s a512.raw ] || "$synth" $pass --size 512M a512.raw
[ -s a64.raw ] || "$synth" $pass --size 64M a64.raw
[ -s a1.raw ] || "$synth" $pass --size 1M a1.raw
if [ ! -s b.raw ]; then
    drops=""; for c in $(seq 1 15); do drops="$drops --drop $c"; done
    "$synth" --spectrum 3 --blocks 0:1 --no-header $drops b-first.raw
    "$synth" --seed 2 --spectrum 5 --blocks 0:16 --size 32M b-rest.raw
    cat b-first.raw b-rest.raw > b.raw && rm b-first.raw b-rest.raw
fi
if [ ! -s c/c0999.raw ]; then
    mkdir -p c
    "$synth" $pass --size 100K c/one.raw
    i=0; while [ $i -lt 1000 ]; do cp c/one.raw "c/c$(printf %04d $i).raw"; i=$((i + 1)); done
    rm c/one.raw
    cat c/c*.raw > c-all.raw
fi

# --- Timing ---
# measure NAME COMMAND...: runs the command $runs times (output to /dev/null, no input),
# keeps the median wall time in seconds as $NAME_s and the median peak RSS in KiB as $NAME_kb.
# measure_rounds NAME... does the same for the commands of the shell functions run_NAME,
# taking them in turn round after round, so that a change in the machine's load between
# rounds falls on all of them alike and their ratios stay fair.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
time_once() {  # NAME COMMAND...
    name=$1; shift
    rm -f ./*.sp5 ./*.sx3 c/*.sx3 ./*.qx*
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss.one" "$@" </dev/null >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))" | awk '{printf "%.6f\n", $1 / 1e6}' >> "$work/times.$name"
    cat "$work/rss.one" >> "$work/rss.$name"
}
keep_medians() {  # NAME...
    for name in "$@"; do
        eval "${name}_s=$(median < "$work/times.$name")"
        eval "${name}_kb=$(median < "$work/rss.$name")"
    done
}
measure() {
    name=$1; shift
    : > "$work/times.$name"; : > "$work/rss.$name"
    i=0
    while [ $i -lt "$runs" ]; do time_once "$name" "$@"; i=$((i + 1)); done
    keep_medians "$name"
}
measure_rounds() {
    for name in "$@"; do : > "$work/times.$name"; : > "$work/rss.$name"; done
    i=0
    while [ $i -lt "$runs" ]; do
        for name in "$@"; do "run_$name" "$name"; done
        i=$((i + 1))
    done
    keep_medians "$@"
}
size_mb() { stat -c %s "$1" | awk '{printf "%.3f", $1 / 1048576}'; }
frames() { "$floor" "$1" | awk '{print $1}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
rate() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.0f", a / b}'; }
verdict() { awk -v v="$1" -v lim="$2" -v dir="$3" 'BEGIN {ok = dir == "max" ? v <= lim : v >= lim; print ok ? "met" : "MISSED"}'; }
row() { printf '%-34s %9.4f s %9s MB/s %11s frames/s %7s KiB\n' "$1" "$2" "$3" "$4" "$5"; }

echo "orbiplot benchmarks: median of $runs runs (floor, text and VGA taken in turn); corpora in $work"
echo

for corpus in a512 a1; do
    mb=$(size_mb $corpus.raw); n=$(frames $corpus.raw)
    eval "run_floor_$corpus() { time_once \"\$1\" \"\$floor\" $corpus.raw; }"
    eval "run_text_$corpus() { time_once \"\$1\" \"\$orbiplot\" /t /b ./$corpus.raw; }"
    eval "run_vga_$corpus() { time_once \"\$1\" \"\$orbiplot\" /v /b ./$corpus.raw; }"
    measure_rounds floor_$corpus text_$corpus vga_$corpus
    echo "corpus ($corpus): $mb MB, $n frames"
    for what in floor text vga; do
        eval "s=\$${what}_${corpus}_s kb=\$${what}_${corpus}_kb"
        case $what in floor) label="floor (kiss_floor)";; text) label="orbiplot /t /b (text)";; vga) label="orbiplot /v /b (VGA, headless)";; esac
        row "  $label" "$s" "$(rate "$mb" "$s")" "$(rate "$n" "$s")" "$kb"
    done
    echo
done

n_b=$(frames b.raw)
measure side "$orbiplot" /t /b ./b.raw
side_rate=$(rate $((n_b - 1)) "$side_s")
echo "corpus (b): $(size_mb b.raw) MB, $((n_b - 1)) side frames"
row "  orbiplot /t /b (side files)" "$side_s" "$(rate "$(size_mb b.raw)" "$side_s")" "$side_rate" "$side_kb"
echo

measure many "$orbiplot" /v /b c/c*.raw
measure joined "$orbiplot" /v /b ./c-all.raw
per_file_ms=$(awk -v a="$many_s" -v b="$joined_s" 'BEGIN {printf "%.3f", (a - b) * 1000 / 1000}')
echo "corpus (c): 1000 captures of $(size_mb c/c0000.raw) MB"
row "  orbiplot /v /b, 1000 files" "$many_s" "$(rate "$(size_mb c-all.raw)" "$many_s")" "-" "$many_kb"
row "  orbiplot /v /b, the same as one" "$joined_s" "$(rate "$(size_mb c-all.raw)" "$joined_s")" "-" "$joined_kb"
echo

live_sizes="80x25 80x24 200x60"
live_ratios=""
if command -v tmux >/dev/null 2>&1; then
    run_headless64() { time_once "$1" "$orbiplot" /v /b ./a64.raw; }
    # The live view: orbiplot on a tmux pane of the size in the name (standard output a
    # terminal), timed inside the pane, so that starting and ending the tmux session (about
    # 50 ms here) is not counted against the view.
    live_once() {  # NAME COLUMNS ROWS
        rm -f ./*.sx3
        session=orbiplot-bench-$$
        tmux new-session -d -s "$session" -x "$2" -y "$3" \
            "start=\$(date +%s%N); '$orbiplot' /v /b ./a64.raw; end=\$(date +%s%N); \
             echo \$(( (end - start) / 1000 )) > '$work/live.one'; tmux wait-for -S $session-done"
        tmux wait-for "$session-done"
        tmux kill-session -t "$session" 2>/dev/null || true
        awk '{printf "%.6f\n", $1 / 1e6}' "$work/live.one" >> "$work/times.$1"
        echo 0 >> "$work/rss.$1"
    }
    names=""
    for size in $live_sizes; do
        eval "run_live_$size() { live_once \"\$1\" ${size%x*} ${size#*x}; }"
        names="$names live_$size"
    done
    measure_rounds headless64 $names
    echo "corpus (a) at 64 MB, live terminal view"
    row "  orbiplot /v /b, headless" "$headless64_s" "$(rate "$(size_mb a64.raw)" "$headless64_s")" "-" "$headless64_kb"
    for size in $live_sizes; do
        live_s=$(median < "$work/times.live_$size")
        live_ratios="$live_ratios $size:$(ratio "$live_s" "$headless64_s")"
        row "  orbiplot /v /b, in tmux $size" "$live_s" "$(rate "$(size_mb a64.raw)" "$live_s")" "-" "-"
    done
    echo
fi

# Live reception: orbiplot on a pass file that the script records as it goes (see the
# script's own description of the method).
live_p99=""; wait_cpu=""
if command -v python3 >/dev/null 2>&1; then
    echo "live reception: frame to screen in the live view, and waiting for the recorder"
    python3 "$src/bench/live_latency.py" "$orbiplot" > "$work/live.txt" 2>&1 || true
    sed 's/^/  /' "$work/live.txt"
    live_p99=$(awk '$1 == "paced" || $1 == "bursty" {for (i = 1; i < NF; i++) if ($i == "p99") print $(i + 1)}' \
        "$work/live.txt" | sort -n | tail -1)
    wait_cpu=$(awk '/% of a core/ {print $(NF - 4)}' "$work/live.txt" | sort -n | tail -1)
    echo
fi

text_floor=$(ratio "$text_a512_s" "$floor_a512_s")
vga_text=$(ratio "$vga_a512_s" "$text_a512_s")
echo "goals"
printf '  %-52s %8s  (at most 1.5)   %s\n' "(a) 512 MB: text time / floor time" "$text_floor" "$(verdict "$text_floor" 1.5 max)"
printf '  %-52s %8s  (at most 3)     %s\n' "(a) 512 MB: VGA time / text time" "$vga_text" "$(verdict "$vga_text" 3 max)"
for c in a1 a512; do
    for what in text vga; do
        eval "kb=\$${what}_${c}_kb"
        mib=$(awk -v k="$kb" 'BEGIN {printf "%.2f", k / 1024}')
        printf '  %-52s %8s  (at most 8 MiB) %s\n' "($c) $what: peak resident MiB" "$mib" "$(verdict "$mib" 8 max)"
    done
done
printf '  %-52s %8s  (at least 100000) %s\n' "(b) side frames per second" "$side_rate" "$(verdict "$side_rate" 100000 min)"
printf '  %-52s %8s  (at most 2)     %s\n' "(c) per-file overhead, ms" "$per_file_ms" "$(verdict "$per_file_ms" 2 max)"
for pair in $live_ratios; do
    size=${pair%%:*} r=${pair#*:}
    printf '  %-52s %8s  (at most 1.25)  %s\n' "(a) 64 MB: live view in tmux $size / headless" "$r" "$(verdict "$r" 1.25 max)"
done
[ -z "$live_p99" ] || printf '  %-52s %8s  (at most 60)    %s\n' "live view: frame to screen p99, ms" "$live_p99" "$(verdict "$live_p99" 60 max)"
[ -z "$wait_cpu" ] || printf '  %-52s %8s  (below 1)       %s\n' "waiting for the recorder: percent of a core" "$wait_cpu" "$(verdict "$wait_cpu" 1 max)"
rm -f ./*.sp5 ./*.sx3 c/*.sx3 "$work"/times.* "$work"/rss.* "$work"/live.one "$work"/live.txt

# The other capture shapes (random samples, camera, foreign, header, repeater and over-long
# frames): floor, text and VGA on each (bench/shapes.sh; its corpora go below $work/shapes).
echo
"$src/bench/shapes.sh" "$build"
