#!/bin/sh
# Runs two builds of orbiplot over the same captures in every display and option mix, and
# compares everything they leave behind: standard output, exit status, spectrum files,
# side files, logs and PNG snapshots of the screen. Used to show that a faster build
# behaves byte for byte like the one before it.
#   bench/compare.sh OLD_ORBIPLOT NEW_ORBIPLOT ORBISYNTH [WORK_DIR]
set -eu
old=$(realpath "$1"); new=$(realpath "$2"); synth=$(realpath "$3")
work=${4:-/tmp/orbiplot-compare}
src=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work" && mkdir -p "$work/captures"
cd "$work/captures"
cp "$src"/examples/*.raw .
"$synth" --seed 11 --blocks 0:4 --shuffle --missing 20 --repeat 10 --other 5 --foreign 6 --noise 3 \
    --fend-runs --ports --repeaters 2 --bad 2 --long 1 --cut mixed.raw
"$synth" --seed 2 --blocks 0:2 --photo 4 --foreign 4 --size 300K passes.raw
"$synth" --seed 3 --spectrum 7 --blocks 2:6 --other 1 --other 2 --photo 20 --photo-number 3 --size 200K sides.raw
"$synth" --seed 4 --blocks 0:255 --shuffle --long 5 --long-bytes 700 --shared-fends wide.raw
"$synth" --seed 5 --blocks 0:3 --no-header --noise 20 --noise-bytes 900 --fend-runs noisy.raw
printf '\300\333\300\333\334\333' > tiny.raw
set -- complete.raw partial.raw photo.raw mixed.raw passes.raw sides.raw wide.raw noisy.raw tiny.raw
# The bench's other capture shapes, where the synthesizer makes them: random samples (an
# escape in about every chunk), headers beside the data, repeaters and over-long frames.
if "$synth" --help | grep -q -- --random-samples; then
    "$synth" --seed 6 --blocks 0:4 --random-samples --headers 16 --photo 12 --foreign 40 --repeaters 3 \
        --long 3 --long-bytes 1500 --size 400K shapes.raw
    set -- "$@" shapes.raw
fi

status=0
run_case() {  # name machine options...
    name=$1; machine=$2; shift 2
    for build in old new; do
        dir="$work/$name/$build"; mkdir -p "$dir/png"
        cp "$work"/captures/*.raw "$dir/"
        bin=$old; [ $build = new ] && bin=$new
        (cd "$dir" && ORBIPLOT_MACHINE=$machine ORBIPLOT_PNG=png "$bin" "$@" </dev/null >stdout.txt 2>stderr.txt; \
         echo $? > status.txt) || true
    done
    if diff -r "$work/$name/old" "$work/$name/new" >/dev/null; then
        echo "same      $name"
    else
        echo "DIFFERENT $name"; diff -r "$work/$name/old" "$work/$name/new" | head -5; status=1
    fi
}
caps="$*"
run_case text adapter=vga /t /b $caps
run_case vga adapter=vga /b /l $caps
run_case vga-pictures adapter=vga /s /lrun.log $caps
run_case ega adapter=ega /e /b $caps
run_case cga4 adapter=cga /a /b $caps
run_case cga adapter=cga /c /b /s $caps
run_case hercules adapter=hercules /h /b /l $caps
run_case hercules-text adapter=hercules /t /b $caps
run_case interactive adapter=vga /v $caps
run_case each-apart adapter=vga /b complete.raw
exit $status
