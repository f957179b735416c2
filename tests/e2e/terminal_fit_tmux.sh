#!/usr/bin/env bash
# The live view fitted to real terminals (tmux) of 80x24, 80x25, 100x30, 132x43 and
# 200x60, on the VGA, EGA, CGA 320x200 and Hercules screens: at the save question the
# question, the statistics, the header and the tick labels are readable, a chunk of zero
# samples shows on the top row and a chunk of 255s on the row the scaling puts the
# baseline on, and answering y saves the file. Then a window resized at the question
# redraws for the new size, and the 7-bit view fits the same way.
#
# The CGA 320x200 screen has 40 columns: the statistics line (57 characters) wraps on the
# emulated screen itself, which scrolls the whole screen up by one text row, pixels too, as
# the PC's BIOS does. So there the statistics are not on the screen at the question, the
# zero line has gone over the top, and the baseline is 8 lines higher.
bin="$(cd "${ORBIPLOT_BIN_DIR:-build}" && pwd)/orbiplot"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
source "$e2e_dir/tmux.bash"
# A failure here is counted and the other cases still run.
fail() {
    show_failure "$@"
    failures=$((failures + 1))
}

# Two blocks of spectrum 0: a header frame, then chunk 4 all zeros (channels 512 to 639,
# a line at the top), chunks 12 and 30 all 255s (channels 1536 to 1663 and 3840 to 3967,
# lines on the baseline, one where no text is written later on the 40-column screen, one
# right of where the save question writes on the others), every other sample between 190
# and 239, so the plot stays below the header row. (orbisynth makes random samples, not
# chosen ones.)
PYTHONPATH="$e2e_dir" python3 - "$work/f.raw" <<'PY'
import sys
from kiss_frames import data_frame, header_frame

out = header_frame(b"Spectrum test header")
for i in range(32):
    if i == 4:
        samples = bytes(128)
    elif i in (12, 30):
        samples = bytes([255] * 128)
    else:
        samples = bytes(190 + (k * 7 + i * 13) % 50 for k in range(128))
    out += data_frame(i, samples, end_block=2)
open(sys.argv[1], "wb").write(out)
PY
[ -s "$work/f.raw" ] || { echo "FAIL: the capture could not be made"; exit 1; }
# The spectrum file as a batch run writes it, for comparison.
mkdir "$work/batch" && cp "$work/f.raw" "$work/batch/" && (cd "$work/batch" && "$bin" /b ./f.raw </dev/null >/dev/null)
[ -s "$work/batch/f.sx0" ] || { echo "FAIL: the batch run wrote no f.sx0"; exit 1; }

# A session that only keeps the server up: ending a run's session must not end the server
# while the next run's session is being made.
"${tmux_cmd[@]}" new-session -d -s keep "sleep 3600" || { echo "FAIL: tmux did not start"; exit 1; }

# lit_rows COLUMNS FIRST_CHANNEL: the pane rows (0 up) whose cell in the middle of the
# chunk from FIRST_CHANNEL (128 channels) has a dot lit, braille or the 7-bit '#'.
lit_rows() {
    pane | python3 -c '
import sys
columns, first = int(sys.argv[1]), int(sys.argv[2])
column = (first + 64) * columns // 5000
rows = []
for n, line in enumerate(sys.stdin.read().split("\n")):
    c = line[column] if column < len(line) else " "
    if (0x2800 < ord(c) <= 0x28FF) or c == "#":
        rows.append(str(n))
print(" ".join(rows))' "$1" "$2"
}

start_run() {  # OPTION COLUMNS ROWS [ENVIRONMENT]
    rm -f "$work/f.sx0"
    "${tmux_cmd[@]}" kill-session -t e2e >/dev/null 2>&1
    start_shell "$2" "$3" $4
    "${tmux_cmd[@]}" send-keys -t e2e "cd '$work' && '$bin' $1 f.raw; echo \"ex\"\"it=\$?\"" Enter
}

answer_yes() {  # NAME
    "${tmux_cmd[@]}" send-keys -t e2e y
    "${tmux_cmd[@]}" send-keys -t e2e Enter
    wait_for "exit=" || { fail "$1: the run did not end"; return; }
    pane | grep -qF "exit=0" || fail "$1: the run did not end with status 0"
    cmp -s "$work/f.sx0" "$work/batch/f.sx0" || fail "$1: f.sx0 is not the file the batch run writes"
}

# check_screen NAME DISPLAY COLUMNS TOP_ROW BASELINE_ROW: the save question is up.
check_screen() {
    local name=$1 display=$2 columns=$3 top=$4 base=$5 screen base_channel=3840
    [ "$display" = /a ] && base_channel=1536
    screen=$(pane)
    if [ "$display" = /a ]; then
        grep -qF "Do you wish to save this spectrum (as f." <<<"$screen" &&
            grep -qF "sx0)? (y/n) -->" <<<"$screen" || fail "$name: the save question is not readable"
        grep -qF "1350" <<<"$screen" || fail "$name: no tick label"
    else
        grep -qF "Do you wish to save this spectrum (as f.sx0)? (y/n) -->" <<<"$screen" ||
            fail "$name: the save question is not readable"
        grep -qE "average +[0-9]+\.[0-9]{2} +stddev = +[0-9]+\.[0-9]{2} +percent complete = 100\.00" <<<"$screen" ||
            fail "$name: the statistics line is not readable"
        grep -qF "10800" <<<"$screen" || fail "$name: no tick label"
    fi
    grep -qF "Spectrum test header" <<<"$screen" || fail "$name: no header"
    local zero_rows base_rows
    zero_rows=$(lit_rows "$columns" 512)
    base_rows=$(lit_rows "$columns" "$base_channel")
    [ "${zero_rows%% *}" = "$top" ] || fail "$name: the zero samples are on rows [$zero_rows], not first on row $top"
    [ "${base_rows##* }" = "$base" ] || fail "$name: the 255 samples are on rows [$base_rows], not last on row $base"
}

# Display, terminal size, the row of the zero line ('-': scrolled away), the row of the
# 255 line (the last lit row in its column), as the scaling gives them.
cases="
/v 80 24 0 22
/v 80 25 0 23
/v 100 30 0 27
/v 132 43 0 39
/v 200 60 0 55
/e 80 24 0 20
/e 80 25 0 21
/e 100 30 0 25
/e 132 43 0 37
/e 200 60 0 53
/a 80 24 - 18
/a 80 25 - 19
/a 100 30 - 25
/a 132 43 - 35
/a 200 60 - 50
/h 80 24 0 19
/h 80 25 0 20
/h 100 30 0 25
/h 132 43 0 37
/h 200 60 0 53
"
while read -r display columns rows top base; do
    [ -n "$display" ] || continue
    name="$display on ${columns}x$rows"
    start_run "$display" "$columns" "$rows" ""
    if ! wait_for "sx0)? (y/n) -->"; then
        fail "$name: the save question did not come"
        continue
    fi
    sleep 0.2
    [ "$top" = - ] && top=""
    check_screen "$name" "$display" "$columns" "$top" "$base"
    answer_yes "$name"
done <<<"$cases"

# A resize at the question: the view is drawn again for the new size.
start_run /v 80 24 ""
if wait_for "sx0)? (y/n) -->"; then
    "${tmux_cmd[@]}" resize-window -t e2e -x 132 -y 43
    sleep 0.5
    check_screen "/v resized from 80x24 to 132x43" /v 132 0 39
    answer_yes "/v resized"
else
    fail "resize: the save question did not come"
fi

# The 7-bit view: '#' for dots, on the same rows.
start_run /e 80 24 "ORBIPLOT_TERMINAL=ascii"
if wait_for "sx0)? (y/n) -->"; then
    sleep 0.2
    pane | LC_ALL=C grep -q $'[\x80-\xff]' && fail "ascii: bytes above 7 bits on the pane"
    [ "$(lit_rows 80 3840 | awk '{print $NF}')" = 20 ] || fail "ascii: the 255 samples are not last on row 20"
    answer_yes "ascii"
else
    fail "ascii: the save question did not come"
fi

[ "$failures" = 0 ] || exit 1
echo "PASS"
