#!/usr/bin/env bash
# The whole interactive flow as a person sees it in a real terminal (tmux): a capture
# with a header frame and 16 data frames is plotted live, the header text stands above
# the save question, which is answered y and Enter, the spectrum file is written, and
# afterwards the terminal shows its own screen again with the closing banner and the
# shell prompt, not the emulated screen. (terminal_fit_tmux.sh has the view on terminals
# of every size.)
bin="$(cd "${ORBIPLOT_BIN_DIR:-build}" && pwd)/orbiplot"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
source "$e2e_dir/tmux.bash"

# A header frame and 16 data frames of spectrum 0 in the plotted part of the axis.
PYTHONPATH="$e2e_dir" python3 - "$work/pass.raw" <<'PY'
import sys
from kiss_frames import data_frame, header_frame

out = header_frame(b"Spectrum test header")
for i in range(16):
    out += data_frame(i, bytes((40 + (i * 128 + k) * 7 % 160) for k in range(128)))
open(sys.argv[1], "wb").write(out)
PY
[ -s "$work/pass.raw" ] || fail "the capture could not be made"

start_shell 100 40
# The status line is typed as "ex""it=", so the typed command itself never matches "exit=".
"${tmux_cmd[@]}" send-keys -t e2e "cd '$work' && '$bin' pass.raw; echo \"ex\"\"it=\$?\"" Enter

wait_for "Do you wish to save this spectrum (as pass.sx0)" || fail "the save question did not come"
header_row=$(pane | grep -nF "Spectrum test header" | head -1 | cut -d: -f1)
question_row=$(pane | grep -nF "Do you wish to save this spectrum (as pass.sx0)? (y/n) -->" | head -1 | cut -d: -f1)
[ -n "$header_row" ] || fail "the header text is not shown"
[ -n "$question_row" ] || fail "the save question is not shown whole"
[ "$header_row" -lt "$question_row" ] || fail "the header text is not above the save question"
[ "$("${tmux_cmd[@]}" display -p -t e2e '#{alternate_on}')" = 1 ] || fail "the mirror is not on the alternate screen"
# Braille patterns with a dot, U+2801..U+28FF: E2 A0 81..BF or E2 A1..A3 in UTF-8.
pane | head -n "$question_row" | LC_ALL=C grep -qE $'\xe2(\xa0[\x81-\xbf]|[\xa1-\xa3])' || fail "no plot (braille cells) above the prompt line"

"${tmux_cmd[@]}" send-keys -t e2e y
"${tmux_cmd[@]}" send-keys -t e2e Enter
wait_for "exit=" || fail "the run did not end"
pane | grep -qF "exit=0" || fail "the run did not end with status 0"

[ -f "$work/pass.sx0" ] || fail "no spectrum file pass.sx0"
size=$(stat -c %s "$work/pass.sx0")
[ "$size" = 2308 ] || fail "pass.sx0 is $size bytes, not 258 + 2 + 2048"

[ "$("${tmux_cmd[@]}" display -p -t e2e '#{alternate_on}')" = 0 ] || fail "the terminal is still on the alternate screen"
pane | grep -qF "orbiplot version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets." ||
    fail "no closing banner on the terminal after the run"
pane | grep -A1 -F "exit=0" | grep -qF 'e2e$' || fail "no shell prompt after the run"
echo "PASS"
