#!/bin/sh
# Capture shapes: times the floor program (bench/kiss_floor.cpp), `orbiplot /t /b` (text)
# and `orbiplot /v /b` (VGA, headless) on corpora of different make-up, taken in turn
# round after round, and prints the median of each with the two ratios the goals are
# stated in (text at most 1.5 times the floor, VGA at most 3 times the text).
#
#   bench/shapes.sh [BUILD_DIR]     (default: build)
#     RUNS=5         runs of each program on each corpus (the median is shown)
#     SIZE=256M      size of each corpus (orbisynth --size)
#     WORK=DIR       where the corpora are kept (default BUILD_DIR/bench-corpora/shapes)
#     PIN=CPU        run every timed command under taskset -c CPU
#     COUNT=1        also count instructions with valgrind --tool=callgrind on a 16 MB
#                    corpus of each shape (the count does not move with the machine's load)
#     SHAPES="a b"   only these shapes
#     OTHER=ORBIPLOT another build of orbiplot (the one before a change), timed in the same
#                    rounds on the same corpora: its text and VGA times and VGA/text beside
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${RUNS:-5}
size=${SIZE:-256M}
work=${WORK:-$build/bench-corpora/shapes}
orbiplot=$build/orbiplot
floor=$build/bench/kiss_floor
synth=$build/orbisynth
other=${OTHER:-}
[ -z "$other" ] || other=$(realpath "$other")
for tool in "$orbiplot" "$floor" "$synth" ${other:+"$other"}; do
    [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 2; }
done
pin=""
[ -z "${PIN:-}" ] || pin="taskset -c $PIN"
mkdir -p "$work"
cd "$work"

# The shapes: name, then orbisynth's options (the size is added). Each pass is one spectrum
# of blocks 0 to 2 (32 data frames and a header frame; the noisy plot 0 to 3) with what
# the shape adds.
shape_options() {
    case $1 in
        smooth)    echo "--seed 1 --blocks 0:2 --photo 4 --foreign 4" ;;
        escapes)   echo "--seed 21 --blocks 0:2 --random-samples --photo 4 --foreign 4" ;;
        camera)    echo "--seed 22 --blocks 0:2 --photo 64 --foreign 4" ;;
        foreign)   echo "--seed 23 --blocks 0:2 --photo 4 --foreign 256" ;;
        headers)   echo "--seed 24 --blocks 0:2 --headers 32 --photo 4 --foreign 4" ;;
        repeaters) echo "--seed 25 --blocks 0:2 --repeaters 3 --photo 4 --foreign 4" ;;
        long)      echo "--seed 26 --blocks 0:2 --long 8 --long-bytes 1500 --photo 4 --foreign 4" ;;
        noise)     echo "--seed 27 --blocks 0:3 --shuffle --same-samples --missing 20 --photo 2 --foreign 2" ;;
    esac
}
shape_note() {
    case $1 in
        smooth)    echo "the formula's smooth samples (bench corpus a)" ;;
        escapes)   echo "random samples: about one KISS escape per chunk" ;;
        camera)    echo "64 PHOTO frames of 200 random bytes per 32 data frames" ;;
        foreign)   echo "256 short frames to other destinations per 32 data frames" ;;
        headers)   echo "a header frame beside every data frame" ;;
        repeaters) echo "three repeater addresses on every frame" ;;
        long)      echo "8 frames of 1500 bytes to another destination per 32 data frames" ;;
        noise)     echo "48 chunks of random samples, the same ones pass after pass in random order (about"
                   echo "             a fifth left out each pass), a header frame about every 40 frames" ;;
    esac
}
shapes=${SHAPES:-"smooth escapes camera foreign headers repeaters long noise"}

for s in $shapes; do
    [ -n "$(shape_options "$s")" ] || { echo "unknown shape $s" >&2; exit 2; }
    # The options and size the corpus was made with stand beside it; a change remakes it.
    want="$(shape_options "$s") --size $size"
    if [ ! -s "$s.raw" ] || [ "$(cat "$s.made" 2>/dev/null)" != "$want" ]; then
        # shellcheck disable=SC2086
        "$synth" $want "$s.raw"
        echo "$want" > "$s.made"
    fi
done

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
time_once() {  # NAME COMMAND...
    name=$1; shift
    rm -f ./*.sx? ./*.sp? ./*.qx?
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    $pin "$@" </dev/null >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))" | awk '{printf "%.6f\n", $1 / 1e6}' >> "times.$name"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v lim="$2" 'BEGIN {print v <= lim ? "met" : "MISSED"}'; }
count() {  # COMMAND...: the instructions callgrind counts in one run
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" </dev/null 2>&1 >/dev/null |
        awk '/Collected :/ {printf "%.1f", $NF / 1e6}'
}

echo "capture shapes: median of $runs runs (floor, text and VGA taken in turn), $size each${pin:+, $pin}; corpora in $work"
printf '%-10s %8s %9s %9s %9s %10s %9s %9s' shape MB frames "floor s" "text s" text/floor "VGA s" VGA/text
[ -z "$other" ] && echo || printf ' %11s %10s %11s\n' "other text" "other VGA" "other V/t"
for s in $shapes; do
    rm -f times.*
    i=0
    while [ $i -lt "$runs" ]; do
        time_once floor "$floor" "$s.raw"
        time_once text "$orbiplot" /t /b "./$s.raw"
        time_once vga "$orbiplot" /v /b "./$s.raw"
        if [ -n "$other" ]; then
            time_once other_text "$other" /t /b "./$s.raw"
            time_once other_vga "$other" /v /b "./$s.raw"
        fi
        i=$((i + 1))
    done
    f=$(median < times.floor); t=$(median < times.text); v=$(median < times.vga)
    tf=$(ratio "$t" "$f"); vt=$(ratio "$v" "$t")
    mb=$(stat -c %s "$s.raw" | awk '{printf "%.1f", $1 / 1048576}')
    frames=$("$floor" "$s.raw" | awk '{print $1}')
    printf '%-10s %8s %9s %9.3f %9.3f %6s %-3s %9.3f %5s %-3s' "$s" "$mb" "$frames" "$f" "$t" "$tf" \
        "$( [ "$(verdict "$tf" 1.5)" = met ] && echo ok || echo '!!')" "$v" "$vt" \
        "$( [ "$(verdict "$vt" 3)" = met ] && echo ok || echo '!!')"
    if [ -n "$other" ]; then
        ot=$(median < times.other_text); ov=$(median < times.other_vga)
        printf ' %11.3f %10.3f %11s\n' "$ot" "$ov" "$(ratio "$ov" "$ot")"
    else
        echo
    fi
done
rm -f times.* ./*.sx? ./*.sp? ./*.qx?
echo "goals: text/floor at most 1.5, VGA/text at most 3 (ok: met, !!: missed)"
for s in $shapes; do echo "  $s: $(shape_note "$s")"; done

if [ "${COUNT:-0}" = 1 ]; then
    command -v valgrind >/dev/null 2>&1 || { echo "COUNT=1 needs valgrind" >&2; exit 2; }
    echo
    echo "instructions (millions, valgrind --tool=callgrind) on 16 MB of each shape"
    printf '%-10s %10s %10s %10s %10s %10s\n' shape floor text text/floor VGA VGA/text
    for s in $shapes; do
        # shellcheck disable=SC2046
        [ -s "$s-16M.raw" ] && [ "$(cat "$s-16M.made" 2>/dev/null)" = "$(shape_options "$s")" ] ||
            { "$synth" $(shape_options "$s") --size 16M "$s-16M.raw" && shape_options "$s" > "$s-16M.made"; }
        f=$(count "$floor" "$s-16M.raw")
        t=$(count "$orbiplot" /t /b "./$s-16M.raw")
        v=$(count "$orbiplot" /v /b "./$s-16M.raw")
        printf '%-10s %10s %10s %10s %10s %10s\n' "$s" "$f" "$t" "$(ratio "$t" "$f")" "$v" "$(ratio "$v" "$t")"
    done
fi
