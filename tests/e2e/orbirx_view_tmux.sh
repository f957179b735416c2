#!/usr/bin/env bash
# The live view as the operator sees it in a real terminal (tmux): orbirx started
# without --view or --batch (a terminal, so the view) says it is waiting; a pass arrives
# over TCP and orbiplot shows its header while the file is still growing; the pass ends
# at the gap and the save question comes; a second pass arrives while it is unanswered
# and is recorded at once into its own file; after the answer orbiplot shows the second
# pass; then the waiting line counts two passes, Ctrl-C ends orbirx with status 0 and
# the terminal is the shell's again. A pass from standard input in the view takes its
# keys from the terminal. The spectrum files and log equal orbiplot's run
# afterwards on the recordings.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
rx="$bin/orbirx"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
source "$e2e_dir/tmux.bash"
trap '[ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; tmux_cleanup' EXIT
# The passes come at their own pace over TCP: up to 30 s for a text.
wait_tenths=300

"$bin/orbisynth" --seed 61 --spectrum 3 --blocks 0:1 one.raw
"$bin/orbisynth" --seed 62 --spectrum 9 --blocks 4:5 --missing 30 two.raw
cat one.raw two.raw >both.raw
one=$(stat -c %s one.raw)
both=$(stat -c %s both.raw)
mkdir rec
# Pass one slowly (about 3 s), silence past the gap, pass two at once.
python3 "$helpers" serve port sent both.raw listen accept sleep:1500 "pace:100:100:0:$one" close sleep:4000 \
    accept "send:$one:$both" close 2>server.err &
server=$!
for _ in $(seq 1 50); do [ -s port ] && break; sleep 0.1; done
[ -s port ] || fail "the server did not start"
port=$(cat port)

start_shell 100 40 HISTFILE=/dev/null
"${tmux_cmd[@]}" send-keys -t e2e "cd '$work/rec' && PATH='$bin':\$PATH '$rx' --gap 2 tcp:127.0.0.1:$port -- /l; echo \"ex\"\"it=\$?\"" Enter

wait_for "orbirx: waiting for a pass on tcp:127.0.0.1:$port (0 passes recorded in .)" || fail "no waiting line"
wait_for "Spectrum 3  blocks 0-1" || fail "the header did not show"
size=$(cat rec/pass-*.raw | wc -c)
[ "$size" -lt "$one" ] || fail "the header showed only after the whole pass ($size bytes)"
first=$(cd rec && ls pass-*.raw)
wait_for "Do you wish to save this spectrum (as ${first%.raw}.sx3)" || fail "no save question for the first pass"
# Braille patterns with a dot, U+2801..U+28FF: the plot is drawn.
pane | LC_ALL=C grep -qE $'\xe2(\xa0[\x81-\xbf]|[\xa1-\xa3])' || fail "no plot (braille cells) on the pane"

# The second pass comes while the question waits: its own file, at once.
for _ in $(seq 1 100); do [ "$(ls rec/pass-*.raw | wc -l)" = 2 ] && break; sleep 0.1; done
[ "$(ls rec/pass-*.raw | wc -l)" = 2 ] || fail "the second pass was not recorded while the question waited: $(ls rec)"
second=$(cd rec && ls pass-*.raw | grep -vxF "$first")
"${tmux_cmd[@]}" send-keys -t e2e y
"${tmux_cmd[@]}" send-keys -t e2e Enter
wait_for "Do you wish to save this spectrum (as ${second%.raw}.sx9)" || fail "no save question for the second pass"
"${tmux_cmd[@]}" send-keys -t e2e y
"${tmux_cmd[@]}" send-keys -t e2e Enter
wait_for "orbirx: waiting for a pass on tcp:127.0.0.1:$port (2 passes recorded in .)" || fail "no waiting line after two passes"
[ "$("${tmux_cmd[@]}" display -p -t e2e '#{alternate_on}')" = 0 ] || fail "the terminal is still on the alternate screen"
"${tmux_cmd[@]}" send-keys -t e2e C-c
wait_for "exit=" || fail "orbirx did not end on Ctrl-C"
pane | grep -qF "exit=0" || fail "orbirx did not end with status 0"

# Standard input as the source, in the view: orbiplot takes its keys from the terminal,
# not from the source, so the y typed at the terminal saves the spectrum.
mkdir piped
"${tmux_cmd[@]}" send-keys -t e2e "clear; cd '$work/piped' && cat ../one.raw | PATH='$bin':\$PATH '$rx' --once --gap 1 -; echo \"ex\"\"it=\$?\"" Enter
wait_for "Do you wish to save this spectrum (as pass-" || fail "no save question for the pass from standard input"
"${tmux_cmd[@]}" send-keys -t e2e y
"${tmux_cmd[@]}" send-keys -t e2e Enter
wait_for "exit=" || fail "orbirx on standard input did not end"
pane | grep -qF "exit=0" || fail "orbirx on standard input did not end with status 0"
cmp -s one.raw piped/pass-*.raw || fail "the pass from standard input is not the capture"
ls piped/pass-*.sx3 >/dev/null 2>&1 || fail "the y typed at the terminal did not save the spectrum: $(ls piped)"

cmp -s sent <(cat "rec/$first" "rec/$second") || fail "the recordings are not what was sent"
cmp -s one.raw "rec/$first" || fail "the first pass is not the first capture"
mkdir after
cp "rec/$first" "rec/$second" after/
(cd after && "$bin/orbiplot" /l /b "$first" "$second" >/dev/null </dev/null)
for file in "${first%.raw}.sx3" "${second%.raw}.sx9" spectrum.log; do
    cmp -s "after/$file" "rec/$file" || fail "$file differs from orbiplot's afterwards"
done
echo "PASS"
