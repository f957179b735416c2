#!/usr/bin/env bash
# orbirx's main promise: the spectrum file, side files, log record, PNG snapshot and
# output that a pass leaves while orbiplot reads it as it arrives are byte for byte those
# of orbiplot run afterwards, with the same options, on the recorded capture in another
# directory (and then on each side file it set aside, as orbirx runs it too); and the
# recording is byte for byte what the server sent. orbiplot's standard output is on
# orbirx's standard error, orbirx's standard output the summary line alone. The
# captures come from orbisynth and are sent over TCP in pieces with pauses, so orbiplot
# really reads a file that is still growing.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
synth="$bin/orbisynth"
export PATH="$bin:/usr/bin:/bin"

wait_for_file() {
    for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
    return 1
}

# run_case NAME "ORBISYNTH ARGS" PIECE_BYTES PAUSE_MS ORBIPLOT-OPTION...
run_case() {
    local name="$1" synth_args="$2" piece="$3" pause="$4"
    shift 4
    local dir="$work/$name"
    mkdir -p "$dir/live" "$dir/after" "$dir/png-live" "$dir/png-after"
    # shellcheck disable=SC2086
    "$synth" $synth_args "$dir/capture.raw" || { check "$name: orbisynth" 0 1; return; }
    python3 "$helpers" serve "$dir/port" "$dir/sent" "$dir/capture.raw" listen accept "pace:$piece:$pause" close &
    local server=$!
    wait_for_file "$dir/port" || { check "$name: server up" yes no; return; }
    ORBIPLOT_PNG="$dir/png-live" timeout 60 "$rx" --batch --once --gap 1 --dir "$dir/live" \
        "tcp:127.0.0.1:$(cat "$dir/port")" -- "$@" </dev/null >"$dir/live.out" 2>"$dir/live.err"
    check "$name: orbirx status" 0 $?
    wait "$server"
    local pass
    pass="$(cd "$dir/live" && ls pass-*.raw 2>/dev/null)"
    [[ "$pass" =~ ^pass-[0-9]{8}-[0-9]{6}\.raw$ ]] || { check "$name: one pass file" "pass-*.raw" "$pass"; cat "$dir/live.err"; return; }
    cmp -s "$dir/sent" "$dir/live/$pass" || check "$name: recording is what was sent" same different
    cmp -s "$dir/capture.raw" "$dir/live/$pass" || check "$name: recording is the capture" same different

    cp "$dir/live/$pass" "$dir/after/"
    (cd "$dir/after" && ORBIPLOT_PNG="$dir/png-after" "$bin/orbiplot" "$@" /b "$pass" </dev/null >"$dir/after.out" 2>"$dir/after.err")
    check "$name: orbiplot status afterwards" 0 $?
    local side
    for side in $(cd "$dir/after" && ls "${pass%.raw}".sp? 2>/dev/null); do
        (cd "$dir/after" && ORBIPLOT_PNG="$dir/png-after" "$bin/orbiplot" "$@" /b "$side" </dev/null >>"$dir/after.out" 2>>"$dir/after.err")
        check "$name: orbiplot status afterwards on $side" 0 $?
    done
    check "$name: files left" "$(cd "$dir/after" && ls)" "$(cd "$dir/live" && ls)"
    check "$name: snapshots" "$(cd "$dir/png-after" && ls)" "$(cd "$dir/png-live" && ls)"
    local file
    for file in $(cd "$dir/after" && ls) ; do
        cmp -s "$dir/after/$file" "$dir/live/$file" || check "$name: $file" same different
    done
    for file in $(cd "$dir/png-after" && ls) ; do
        cmp -s "$dir/png-after/$file" "$dir/png-live/$file" || check "$name: snapshot $file" same different
    done
    # orbirx's standard output is the pass's summary line; orbiplot's output is among
    # orbirx's own lines on standard error.
    check "$name: the summary line alone" 1 "$(grep -c "^$pass: written, " "$dir/live.out")"
    check "$name: nothing else on standard output" 1 "$(wc -l <"$dir/live.out")"
    grep -v "^orbirx: " "$dir/live.err" >"$dir/live-orbiplot.out"
    cmp -s "$dir/after.out" "$dir/live-orbiplot.out" ||
        check "$name: orbiplot's output" "$(cat "$dir/after.out")" "$(cat "$dir/live-orbiplot.out")"
    check "$name: orbiplot's standard error" "" "$(cat "$dir/after.err")"
    # A capture that ends inside a frame (--cut, noise) is said to.
    local cut=", its last frame cut (no closing FEND came)"
    [ "$(tail -c 1 "$dir/capture.raw" | od -An -tx1 | tr -d ' ')" = c0 ] && cut=""
    grep -qxF "orbirx: $pass ended: $(stat -c %s "$dir/capture.raw") bytes$cut" "$dir/live.err" ||
        check "$name: orbirx reports the pass" "$pass ended" "$(cat "$dir/live.err")"
    [ -s "$dir/png-live/$pass.png" ] || check "$name: snapshot $pass.png" written missing
    printf '%s: %s, %s\n' "$name" "$pass" "$(cd "$dir/live" && ls | grep -v '\.raw$' | tr '\n' ' ')"
}

# A plain pass with a log record; a pass with a second spectrum and camera frames (side
# files, /s); a damaged pass (a cut frame, FEND runs, KISS ports, repeaters) with a log
# of its own name; a pass without a header; one that is all noise (no spectrum at all).
run_case plain "--seed 7 --spectrum 3 --blocks 0:2 --shuffle --missing 10 --repeat 20" 150 5 /l
run_case sides "--seed 8 --spectrum 10 --blocks 1:3 --other 5 --photo 3 --photo-number 2 --noise 2" 300 5 /s /l
run_case damaged "--seed 9 --spectrum 4 --blocks 0:1 --cut --fend-runs --ports --repeaters 2" 97 3 /lpass.log
run_case headless "--seed 10 --spectrum 12 --blocks 2:3 --no-header --foreign 4" 1000 20 /l /v
run_case noise "--seed 11 --spectrum 1 --blocks 0:1 --drop 0 --noise 3 --noise-bytes 500 --missing 100" 200 5 /l

[ $failures -eq 0 ] && echo "orbirx_same_result: all passed"
exit $failures
