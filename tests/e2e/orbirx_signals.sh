#!/usr/bin/env bash
# orbirx ended by SIGTERM, SIGINT or SIGHUP in the middle of a pass: every byte received
# is in the file, the pass is closed (orbiplot finishes it as a capture: its spectrum file
# equals orbiplot's afterwards), and the exit status is 0. orbiplot killed in the middle
# of a pass loses nothing of the recording. And the exit statuses of the failures at
# start and of a DIR that goes away, with nothing written outside DIR.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
source "$src/tests/e2e/common.bash"
rx="$bin/tools/orbirx/orbirx"
export PATH="$bin:/usr/bin:/bin"

"$bin/tools/synth/orbisynth" --seed 51 --spectrum 7 --blocks 0:2 capture.raw
head -c 1500 capture.raw >first.raw

wait_for_file() {
    for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
    return 1
}
wait_for_size() {
    for _ in $(seq 1 100); do
        [ "$(cat "$1"/pass-*.raw 2>/dev/null | wc -c)" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

for sig in TERM INT HUP; do
    mkdir -p "$sig/rec" "$sig/after"
    # 1500 bytes, then silence far shorter than the gap: the pass is still open.
    python3 "$helpers" serve "$sig/port" "$sig/sent" first.raw listen accept pace:100:20 sleep:8000 close &
    server=$!
    wait_for_file "$sig/port"
    # Not under timeout(1), which would pass the signal on to orbiplot as well.
    "$rx" --batch --gap 30 --dir "$sig/rec" "tcp:127.0.0.1:$(cat "$sig/port")" </dev/null \
        >"$sig/rx.out" 2>"$sig/rx.err" &
    rx_pid=$!
    wait_for_size "$sig/rec" 1500 || check "$sig: bytes arrive" 1500 "$(cat "$sig"/rec/pass-*.raw | wc -c)"
    kill "-$sig" "$rx_pid"
    wait "$rx_pid"
    check "$sig: status" 0 $?
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    cmp -s first.raw "$sig"/rec/pass-*.raw || check "$sig: every byte in the file" same different
    pass="$(basename "$sig"/rec/pass-*.raw)"
    grep -q "$pass ended: 1500 bytes" "$sig/rx.err" || check "$sig: the pass closed" "ended" "$(cat "$sig/rx.err")"
    cp "$sig/rec/$pass" "$sig/after/"
    (cd "$sig/after" && "$bin/orbiplot" /b "$pass" >/dev/null </dev/null)
    sx="${pass%.raw}.sx7"
    [ -s "$sig/rec/$sx" ] || check "$sig: orbiplot finished the pass" "$sx" "$(ls "$sig/rec")"
    cmp -s "$sig/after/$sx" "$sig/rec/$sx" || check "$sig: the spectrum as afterwards" same different
done

# orbiplot killed with SIGKILL in the middle of the pass: the recording goes on to the
# end of the pass, and says what happened.
mkdir -p killed/rec
python3 "$helpers" serve killed/port killed/sent capture.raw listen accept pace:150:60 close &
server=$!
wait_for_file killed/port
"$rx" --batch --once --gap 1 --dir killed/rec "tcp:127.0.0.1:$(cat killed/port)" </dev/null \
    >killed/rx.out 2>killed/rx.err &
rx_pid=$!
wait_for_size killed/rec 1000
# The orbiplot child of orbirx, from /proc (no procps on a bare Debian).
child=""
for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid _ <"$stat" 2>/dev/null || continue
    [ "$ppid" = "$rx_pid" ] && [ "$comm" = "(orbiplot)" ] && child="$pid"
done
[ -n "$child" ] && kill -KILL "$child"
wait "$rx_pid"
check "orbiplot killed: status" 0 $?
wait "$server"
cmp -s capture.raw killed/rec/pass-*.raw || check "orbiplot killed: the whole pass recorded" same different
grep -q "ended by signal 9 (Killed); the recording goes on" killed/rx.err ||
    check "orbiplot killed: reported" "ended by signal 9" "$(cat killed/rx.err)"

# Failures at start: nothing is recorded, nothing written outside DIR (the current
# directory stays empty).
mkdir start here
touch start/file
cd start
status_case() {
    local name="$1" expected="$2" message="$3"
    shift 3
    "$@" >../out.txt 2>../err.txt
    check "$name: status" "$expected" $?
    grep -qF -- "$message" ../err.txt || check "$name: message" "$message" "$(cat ../err.txt)"
}
status_case "unknown option" 2 "unknown option --fast" "$rx" --fast - </dev/null
status_case "bad source" 2 "bad SOURCE tcp:localhost" "$rx" tcp:localhost </dev/null
status_case "no source" 2 "SOURCE is missing" "$rx" --once </dev/null
status_case "plain word for orbiplot" 2 "begin with / or -" "$rx" - -- pass.raw </dev/null
status_case "missing DIR" 4 "cannot write pass files into ../nowhere/d" "$rx" --dir ../nowhere/d - </dev/null
status_case "DIR is a file" 4 "cannot write pass files into file" "$rx" --dir file - </dev/null
status_case "closed standard input" 3 "standard input is closed" "$rx" --dir ../here - <&-
status_case "no orbiplot" 5 "orbiplot is neither beside orbirx nor on PATH" env PATH=/usr/bin:/bin "$rx" --dir ../here - </dev/null
"$rx" --help >../out.txt 2>&1
check "help: status" 0 $?
grep -q "^usage: orbirx " ../out.txt || check "help: usage" usage "$(cat ../out.txt)"
check "nothing written outside DIR" "file" "$(ls)"
check "nothing written into DIR at start" "" "$(ls ../here)"
cd ..

# DIR removed while orbirx waits: the pass that comes cannot be created; status 4.
mkdir -p gone/rec
python3 "$helpers" serve gone/port gone/sent first.raw listen accept sleep:500 send:0:end close 2>/dev/null &
server=$!
wait_for_file gone/port
"$rx" --batch --dir gone/rec "tcp:127.0.0.1:$(cat gone/port)" </dev/null >gone/rx.out 2>gone/rx.err &
rx_pid=$!
for _ in $(seq 1 50); do grep -q "recording from" gone/rx.err && break; sleep 0.1; done
rmdir gone/rec
wait "$rx_pid"
check "DIR gone: status" 4 $?
grep -q "cannot create a pass file in DIR" gone/rx.err || check "DIR gone: message" "cannot create" "$(cat gone/rx.err)"
wait "$server" 2>/dev/null

[ $failures -eq 0 ] && echo "orbirx_signals: all passed"
exit $failures
