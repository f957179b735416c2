#!/usr/bin/env bash
# A capture read while a recorder still writes it (ORBIPLOT_RECORDING=FD:PATH). The test
# is the recorder: it appends the capture to the pass file in pieces cut anywhere, writes
# one byte to the pipe after each append and closes the pipe at the end of the pass.
# Without a terminal, each run leaves exactly what a run on the finished file leaves; a
# variable that is malformed, names a closed descriptor or another file leaves the file an
# ordinary one. In a real terminal (tmux) the header shows when its frame arrives, the
# plot grows with the chunks, a key or Ctrl-C during the wait is answered at once, and
# answering yes to the stop question ends the scan while the recorder goes on.
bin="$ORBIPLOT_BIN_DIR/orbiplot"
synth="$ORBIPLOT_BIN_DIR/orbisynth"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
# orbiplot may be gone while the recorder still writes, as orbirx allows.
trap '' PIPE

# record_pass FULL DIR: appends FULL to DIR/pass.raw in pieces of 1 to 400 bytes (seeded),
# a wake-up byte after each, on the pipe open as fd 4; the caller opened and closes it.
record_pass() {
    python3 - "$1" "$2/pass.raw" <<'PY'
import os, random, sys, time
data = open(sys.argv[1], "rb").read()
rnd = random.Random(len(data))
at = 0
with open(sys.argv[2], "ab", buffering=0) as out:
    while at < len(data):
        n = rnd.randint(1, 400)
        out.write(data[at:at + n])
        at += n
        try:
            os.write(4, b"x")
        except (BlockingIOError, BrokenPipeError):
            pass
        if rnd.random() < 0.3:
            time.sleep(0.005)
PY
}

# The reference: the finished capture in DIR, orbiplot OPTIONS... on it.
reference() {
    local dir=$1; shift
    mkdir -p "$dir/png"; cp "$full" "$dir/pass.raw"
    (cd "$dir" && ORBIPLOT_PNG=png timeout 60 "$bin" "$@" pass.raw </dev/null >stdout.txt 2>&1; echo "status $?" >>stdout.txt)
}

# live DIR OPTIONS...: the same run while the test records the pass.
live() {
    local dir=$1; shift
    mkdir -p "$dir/png"; : > "$dir/pass.raw"; mkfifo "$dir/wake"
    (cd "$dir" && exec 3<wake && rm wake && ORBIPLOT_RECORDING=3:pass.raw ORBIPLOT_PNG=png timeout 60 "$bin" "$@" pass.raw \
        </dev/null >stdout.txt 2>&1; echo "status $?" >>stdout.txt) &
    local run=$!
    exec 4>"$dir/wake"
    record_pass "$full" "$dir"
    exec 4>&-
    wait $run
}

same_as_reference() {  # NAME REF LIVE
    check "$1: the recorded capture" same "$(cmp -s "$2/pass.raw" "$3/pass.raw" && echo same)"
    check "$1: everything the run left" "" "$(diff -r "$2" "$3" 2>&1)"
}

# --- Without a terminal: the results of the finished file ---
"$synth" --seed 11 --blocks 0:4 --shuffle --missing 20 --repeat 10 --other 5 --foreign 6 --noise 3 \
    --fend-runs --ports --repeaters 2 --bad 2 --long 1 --cut mixed.raw
"$synth" --seed 2 --blocks 0:2 --photo 4 --foreign 4 --size 60K passes.raw
"$synth" --seed 4 --blocks 0:16 --shuffle --long 5 --long-bytes 700 --shared-fends wide.raw
for capture in mixed passes wide; do
    full=$work/$capture.raw
    for options in "/b /l" "/b /p /s /l"; do
        name="$capture ${options// /}"
        reference "ref-$capture" $options
        live "live-$capture" $options
        same_as_reference "$name" "ref-$capture" "live-$capture"
        rm -rf "ref-$capture" "live-$capture"
    done
done

# A finished capture with the pipe still open, and the variable wrong in each way: read as
# an ordinary file, to its end, without waiting for the recorder.
full=$work/mixed.raw
reference ref /b /l
mkfifo wake
exec 4<>wake
for variable in "x3:pass.raw" "3" "3:" ":pass.raw" "9:pass.raw" "3:other.raw" "0:pass.raw" "-3:pass.raw"; do
    rm -rf odd; mkdir -p odd/png; cp "$full" odd/pass.raw; cp "$full" odd/other.raw
    (cd odd && ORBIPLOT_RECORDING=$variable ORBIPLOT_PNG=png timeout 20 "$bin" /b /l pass.raw 3<../wake \
        </dev/null >stdout.txt 2>&1; echo "status $?" >>stdout.txt)
    rm odd/other.raw
    check "ORBIPLOT_RECORDING=$variable: an ordinary file" "" "$(diff -r ref odd 2>&1)"
done
exec 4>&-
rm -rf ref odd wake

# --- In a terminal ---
if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: the terminal part (tmux is not installed)"
    [ "$failures" = 0 ] && echo PASS
    exit $((failures > 0))
fi

source "$e2e_dir/tmux.bash"

# A header frame and 16 data frames of spectrum 0 in the plotted part of the axis, each
# frame in a file of its own.
PYTHONPATH="$e2e_dir" python3 - "$work" <<'PY'
import sys
from kiss_frames import data_frame, header_frame

open(sys.argv[1] + "/f-header.raw", "wb").write(header_frame(b"Spectrum live header"))
for i in range(16):
    samples = bytes((40 + (i * 128 + k) * 7 % 160) for k in range(128))
    open("%s/f-%02d.raw" % (sys.argv[1], i), "wb").write(data_frame(i, samples))
PY
cat f-header.raw f-??.raw > whole.raw

start_shell 100 40
# Braille cells with dots (U+2801..U+28FF): the plot's pixels, wherever the view puts them.
braille_cells() { pane | LC_ALL=C grep -oE $'\xe2(\xa0[\x81-\xbf]|[\xa1-\xa3][\x80-\xbf])' | wc -l; }
# append FILE...: the recorder appends each file in two pieces cut inside it.
append() {
    local f size
    for f in "$@"; do
        size=$(stat -c %s "$f")
        head -c $((size / 3)) "$f" >>live/pass.raw; printf x >&4
        tail -c +$((size / 3 + 1)) "$f" >>live/pass.raw; printf x >&4
    done
}
start_live() {
    rm -rf live; mkdir live; : > live/pass.raw; mkfifo live/wake
    exec 4<>live/wake
    "${tmux_cmd[@]}" send-keys -t e2e "cd '$work/live' && ORBIPLOT_RECORDING=3:pass.raw '$bin' pass.raw 3<wake; echo \"ex\"\"it=\$?\"" Enter
    wait_for "processing SPECT packets from pass.raw" || fail "the run did not start"
}

start_live
append f-header.raw
wait_for "Spectrum live header" || fail "the header did not show while the pass was recorded"
header_row=$(pane | grep -nF "Spectrum live header" | head -1 | cut -d: -f1)
status_row=$(pane | grep -nF "processing SPECT packets from pass.raw" | head -1 | cut -d: -f1)
[ -n "$status_row" ] && [ "$header_row" -lt "$status_row" ] || fail "the header text is not above the status line"
append f-0[0-3].raw
for _ in $(seq 1 100); do [ "$(braille_cells)" -gt 0 ] && break; sleep 0.1; done
early=$(braille_cells)
[ "$early" -gt 0 ] || fail "no plot after the first chunks"
append f-0[4-9].raw f-1?.raw
for _ in $(seq 1 100); do [ "$(braille_cells)" -gt "$early" ] && break; sleep 0.1; done
[ "$(braille_cells)" -gt "$early" ] || fail "the plot did not grow with the later chunks ($early cells)"

# The scan waits for the recorder now: a key raises the stop question, Ctrl-C is reported.
"${tmux_cmd[@]}" send-keys -t e2e x
wait_for "Stop changing packets to spectrum? (y/n) -->" || fail "a key during the wait raised no stop question"
"${tmux_cmd[@]}" send-keys -t e2e n Enter
for _ in $(seq 1 100); do pane | grep -qF "Stop changing" || break; sleep 0.1; done
pane | grep -qF "Stop changing" && fail "the stop question stayed after the answer no"
"${tmux_cmd[@]}" send-keys -t e2e C-c
wait_for "Ctrl-C press" || fail "Ctrl-C during the wait was not reported"
pane | grep -qF "Do you wish to save" && fail "the scan ended before the recording did"

exec 4>&-
wait_for "Do you wish to save this spectrum (as pass.sx0)" || fail "the end of the recording did not end the scan"
"${tmux_cmd[@]}" send-keys -t e2e y Enter
wait_for "exit=" || fail "the run did not end"
pane | grep -qF "exit=0" || fail "the run did not end with status 0"
cmp -s whole.raw live/pass.raw || fail "the recorded capture is not the frames appended"
mkdir ref; cp whole.raw ref/pass.raw
(cd ref && timeout 20 "$bin" /b pass.raw </dev/null >/dev/null 2>&1)
cmp -s ref/pass.sx0 live/pass.sx0 || fail "the spectrum file differs from the finished capture's"

# Yes to the stop question during the wait ends the scan; the recorder is not held up.
"${tmux_cmd[@]}" send-keys -t e2e clear Enter
start_live
append f-header.raw f-0?.raw
wait_for "Spectrum live header" || fail "the second run showed no header"
"${tmux_cmd[@]}" send-keys -t e2e x
wait_for "Stop changing packets to spectrum? (y/n) -->" || fail "no stop question in the second run"
"${tmux_cmd[@]}" send-keys -t e2e y Enter
wait_for "exit=0" || fail "yes to the stop question did not end the run"
pane | grep -qF "Do you wish to save" && fail "a stopped scan asked to save"
append f-1?.raw
exec 4>&-
cmp -s whole.raw live/pass.raw || fail "the recorder's appends after the stop were not all kept"

[ "$failures" = 0 ] || exit 1
echo PASS
