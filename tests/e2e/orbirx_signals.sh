#!/usr/bin/env bash
# orbirx ended by SIGTERM, SIGINT or SIGHUP in the middle of a pass: every byte received
# is in the file, the pass is closed (orbiplot finishes it as a capture: its spectrum file
# equals orbiplot's afterwards), and the exit status is 0; two signals in one wait are
# both acted on. orbiplot killed by someone else in the middle of a pass loses nothing of
# the recording, and the pass is processed again once it is recorded; orbiplot's status
# 3 is reported as incomplete results. The exit statuses of the failures at start, with
# nothing written outside DIR, and a DIR made when it does not exist. A DIR that goes
# away, between passes or in the middle of one, is made again and the pass recorded
# whole, told once with the results of the run on the new file; one that cannot be made
# again is status 4.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

"$bin/orbisynth" --seed 51 --spectrum 7 --blocks 0:2 capture.raw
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
# orbiplot /b on a copy of DIR/PASS in AFTER: its spectrum file must equal DIR's.
same_spectrum() {
    local name="$1" dir="$2" pass="$3" after="$4"
    mkdir -p "$after"
    cp "$dir/$pass" "$after/"
    (cd "$after" && "$bin/orbiplot" /b "$pass" >/dev/null </dev/null)
    local sx="${pass%.raw}.sx7"
    [ -s "$dir/$sx" ] || check "$name: orbiplot finished the pass" "$sx" "$(ls "$dir")"
    cmp -s "$after/$sx" "$dir/$sx" || check "$name: the spectrum as afterwards" same different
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
    same_spectrum "$sig" "$sig/rec" "$pass" "$sig/after"
done

# SIGTERM and SIGHUP handled in one wait (both pending while orbirx is stopped): the
# first ends the recording, the second orbiplot's run, and orbirx exits at once with
# status 0, saying only what it does.
mkdir -p both/rec
python3 "$helpers" serve both/port both/sent first.raw listen accept pace:100:20 sleep:8000 close &
server=$!
wait_for_file both/port
"$rx" --batch --gap 30 --dir both/rec "tcp:127.0.0.1:$(cat both/port)" </dev/null >both/rx.out 2>both/rx.err &
rx_pid=$!
wait_for_size both/rec 1500 || check "both: bytes arrive" 1500 "$(cat both/rec/pass-*.raw | wc -c)"
kill -STOP "$rx_pid"
kill -TERM "$rx_pid"
kill -HUP "$rx_pid"
(sleep 20 && kill -KILL "$rx_pid" 2>/dev/null) &
watchdog=$!
kill -CONT "$rx_pid"
wait "$rx_pid"
check "both: status" 0 $?
kill "$watchdog" 2>/dev/null
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
cmp -s first.raw both/rec/pass-*.raw || check "both: every byte in the file" same different
grep -q "ended: 1500 bytes" both/rx.err || check "both: the pass closed" "ended" "$(cat both/rx.err)"
grep -q "goes on" both/rx.err && check "both: nothing goes on" "" "$(cat both/rx.err)"

# orbiplot killed with SIGKILL in the middle of the pass by someone else: the recording
# goes on to the end of the pass, says what happened, and has orbiplot /b process the
# pass again once it is recorded.
mkdir -p killed/rec
python3 "$helpers" serve killed/port killed/sent capture.raw listen accept pace:150:60 close &
server=$!
wait_for_file killed/port
"$rx" --batch --once --gap 1 --dir killed/rec "tcp:127.0.0.1:$(cat killed/port)" </dev/null \
    >killed/rx.out 2>killed/rx.err &
rx_pid=$!
wait_for_size killed/rec 1000
child="$(orbiplot_of "$rx_pid")"
[ -n "$child" ] && kill -KILL "$child"
wait "$rx_pid"
check "orbiplot killed: status" 0 $?
wait "$server"
pass="$(basename killed/rec/pass-*.raw)"
cmp -s capture.raw "killed/rec/$pass" || check "orbiplot killed: the whole pass recorded" same different
grep -q "ended by signal 9 (Killed), not sent by orbirx; the recording goes on, and orbiplot /b runs on $pass again" \
    killed/rx.err || check "orbiplot killed: reported" "ended by signal 9" "$(cat killed/rx.err)"
grep -q "orbiplot /b runs on $pass again, its first run having been killed" killed/rx.err ||
    check "orbiplot killed: run again" "runs again" "$(cat killed/rx.err)"
same_spectrum "orbiplot killed" killed/rec "$pass" killed/after

# A copy of orbirx without orbiplot beside it, which the build has: PATH decides for it.
mkdir lone
cp "$rx" lone/orbirx
lone="$work/lone/orbirx"

# orbiplot that could not write a result ends with status 3: the pass's results are
# incomplete, and it is not run again (a stand-in orbiplot that says so and ends).
mkdir -p incomplete/bin incomplete/rec
printf '#!/bin/sh\necho "orbiplot: cannot write $2: No space left on device" >&2\nexit 3\n' >incomplete/bin/orbiplot
chmod +x incomplete/bin/orbiplot
PATH="$work/incomplete/bin:$PATH" "$lone" --batch --once --gap 1 --dir incomplete/rec - <first.raw \
    >incomplete/rx.out 2>incomplete/rx.err
check "status 3: orbirx status" 0 $?
grep -q "the pass's results are incomplete" incomplete/rx.err ||
    check "status 3: reported" "results are incomplete" "$(cat incomplete/rx.err)"
check "status 3: one run" 1 "$(grep -c "cannot write" incomplete/rx.err)"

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
status_case "DIR is a file" 4 "cannot write pass files into file: Not a directory" "$rx" --dir file - </dev/null
status_case "DIR under a file" 4 "cannot write pass files into file/d: Not a directory" "$rx" --dir file/d - </dev/null
ln -s ../nowhere ../dangling
status_case "DIR that cannot be made" 4 "cannot make DIR ../dangling/d: No such file or directory" \
    "$rx" --dir ../dangling/d - </dev/null
status_case "closed standard input" 3 "standard input is closed" "$rx" --dir ../here - <&-
status_case "no orbiplot" 5 "orbiplot is neither beside orbirx nor on PATH" env PATH=/usr/bin:/bin "$lone" --dir ../here - </dev/null
# The build's own orbirx finds the orbiplot beside it, as the installed one does.
env PATH=/usr/bin:/bin "$rx" --batch --once --gap 1 --dir ../beside - <../first.raw >../out.txt 2>../err.txt
check "orbiplot beside: status" 0 $?
[ -s ../beside/"$(cd ../beside && ls pass-*.raw)" ] && [ -n "$(ls ../beside/*.sx7 2>/dev/null)" ] ||
    check "orbiplot beside: the pass processed" "pass and spectrum" "$(ls ../beside)"
"$rx" --help >../out.txt 2>&1
check "help: status" 0 $?
grep -q "^usage: orbirx " ../out.txt || check "help: usage" usage "$(cat ../out.txt)"
# The help names the subcommands, and each one it names is there.
commands="$(sed -n '/^commands/,$s/^  \([a-z]*\) .*/\1/p' ../out.txt)"
grep -qx import <<<"$commands" || check "help: the subcommands" import "$commands"
for command in $commands; do
    "$rx" "$command" --help >../sub.txt 2>&1
    check "help of $command: status" 0 $?
    grep -q "^usage: orbirx $command " ../sub.txt || check "help of $command: usage" "usage: orbirx $command" "$(cat ../sub.txt)"
done
rm -f ../sub.txt
check "nothing written outside DIR" "file" "$(ls)"
check "nothing written into DIR at start" "" "$(ls ../here)"
# A DIR that does not exist is made, with the directories above it, and said so.
"$rx" --batch --once --gap 1 --dir=../made/sub - <../first.raw >../out.txt 2>../err.txt
check "DIR made: status" 0 $?
grep -q "DIR ../made/sub did not exist: made it" ../err.txt || check "DIR made: said" "made it" "$(cat ../err.txt)"
cmp -s ../first.raw ../made/sub/pass-*.raw || check "DIR made: the pass in it" same "$(ls -R ../made)"
cd ..

# DIR removed while orbirx waits: it is made again for the pass that comes.
mkdir -p gone/rec
python3 "$helpers" serve gone/port gone/sent first.raw listen accept sleep:500 send:0:end close 2>/dev/null &
server=$!
wait_for_file gone/port
"$rx" --batch --once --gap 1 --dir gone/rec "tcp:127.0.0.1:$(cat gone/port)" </dev/null >gone/rx.out 2>gone/rx.err &
rx_pid=$!
for _ in $(seq 1 50); do grep -q "recording from" gone/rx.err && break; sleep 0.1; done
rmdir gone/rec
wait "$rx_pid"
check "DIR gone: status" 0 $?
grep -q "vanished (deleted or moved away): made it again" gone/rx.err || check "DIR gone: message" "made again" "$(cat gone/rx.err)"
cmp -s first.raw gone/rec/pass-*.raw || check "DIR gone: the pass in the new DIR" same different
wait "$server" 2>/dev/null

# DIR removed in the middle of a pass: within a second the pass goes on in a new DIR and
# file that start with every byte received before; orbiplot's run on the deleted file is
# ended and a new one shows the pass from the new file, so the spectrum lands in DIR.
mkdir -p removed/rec
python3 "$helpers" serve removed/port removed/sent capture.raw listen accept pace:150:60 close &
server=$!
wait_for_file removed/port
"$rx" --batch --once --gap 1 --dir removed/rec "tcp:127.0.0.1:$(cat removed/port)" </dev/null \
    >removed/rx.out 2>removed/rx.err &
rx_pid=$!
wait_for_size removed/rec 1000
rm -rf removed/rec
wait "$rx_pid"
check "DIR removed: status" 0 $?
wait "$server"
pass="$(cd removed/rec && ls pass-*.raw)"
cmp -s capture.raw "removed/rec/$pass" || check "DIR removed: the whole pass in the new file" same different
grep -q "$pass went with DIR: the pass goes on in a new $pass" removed/rx.err ||
    check "DIR removed: reported" "went with DIR" "$(cat removed/rx.err)"
# One summary, the new run's; the run on the vanished file is not taken for the pass's.
check "DIR removed: one summary, of the whole pass" "$pass: written, 33 frames; spectrum 7 100.00 % complete" \
    "$(grep ': written, ' removed/rx.out)"
grep -q "results are incomplete" removed/rx.err && check "DIR removed: nothing incomplete" "" "$(cat removed/rx.err)"
same_spectrum "DIR removed" removed/rec "$pass" removed/after

# DIR that cannot be made again (its parent went too): status 4, the reason said.
mkdir -p lost/parent/rec
python3 "$helpers" serve lost/port lost/sent capture.raw listen accept pace:150:60 close 2>/dev/null &
server=$!
wait_for_file lost/port
"$rx" --batch --gap 1 --dir lost/parent/rec "tcp:127.0.0.1:$(cat lost/port)" </dev/null >lost/rx.out 2>lost/rx.err &
rx_pid=$!
wait_for_size lost/parent/rec 500
rm -rf lost/parent
wait "$rx_pid"
check "DIR lost: status" 4 $?
grep -q "lost/parent/rec vanished and cannot be made again: No such file or directory" lost/rx.err ||
    check "DIR lost: reported" "cannot be made again" "$(cat lost/rx.err)"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null

[ $failures -eq 0 ] && echo "orbirx_signals: all passed"
exit $failures
