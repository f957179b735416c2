#!/usr/bin/env bash
# orbirx started as `orbirx ... &` from an interactive shell: its standard output is a
# terminal whose foreground process group is another's (a pseudo-terminal with TOSTOP
# set, so that touching it from the background would stop the job). It records as with
# --batch and says so, orbiplot draws nothing there, and neither is ever stopped by
# SIGTTOU or SIGTTIN, whatever they print first (the DIR they made, a refused command
# line): the pass is recorded whole and its spectrum saved. With --view the same, since
# the view needs the foreground.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

"$bin/orbisynth" --seed 71 --spectrum 6 --blocks 0:2 capture.raw
mkdir whole && cp capture.raw whole/pass.raw && (cd whole && "$bin/orbiplot" /b pass.raw >/dev/null </dev/null)

for mode in auto view; do
    # DIR is made: the line saying so is the first that reaches the terminal.
    mkdir "$mode"
    python3 "$helpers" serve "$mode/port" "$mode/sent" capture.raw listen accept pace:200:20 close &
    server=$!
    for _ in $(seq 1 100); do [ -s "$mode/port" ] && break; sleep 0.1; done
    options=(--once --gap 1 --dir "$mode/new/rec")
    [ "$mode" = view ] && options+=(--view)
    timeout 60 python3 "$helpers" background "$mode/terminal" "$rx" "${options[@]}" "tcp:127.0.0.1:$(cat "$mode/port")"
    check "$mode: status (99: stopped)" 0 $?
    wait "$server"
    grep -q "started in the background of a terminal: .*recording as with --batch" "$mode/terminal" ||
        check "$mode: said so" "in the background" "$(cat "$mode/terminal")"
    grep -q "DIR $mode/new/rec did not exist: made it" "$mode/terminal" ||
        check "$mode: DIR made" "made it" "$(cat "$mode/terminal")"
    cmp -s "$mode/sent" "$mode"/new/rec/pass-*.raw || check "$mode: recorded as sent" same different
    cmp -s whole/pass.sx6 "$mode"/new/rec/pass-*.sx6 || check "$mode: the spectrum saved" same "$(ls "$mode/new/rec")"
    # No screen of orbiplot's (the alternate screen, cursor moves) on the terminal.
    grep -q $'\e\\[' "$mode/terminal" && check "$mode: nothing drawn" "" "$(cat -v "$mode/terminal")"
done
grep -q -- "--view needs the foreground" view/terminal || check "view: the reason" "--view needs the foreground" "$(cat view/terminal)"

# A refused command line is said and ends the job, never stopping it.
timeout 60 python3 "$helpers" background refused.terminal "$rx" --gap=1.5 -
check "refused: status (99: stopped)" 2 $?
grep -q "Try 'orbirx --help'" refused.terminal || check "refused: said" "Try" "$(cat refused.terminal)"

[ $failures -eq 0 ] && echo "orbirx_background: all passed"
exit $failures
