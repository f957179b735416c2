#!/usr/bin/env bash
# The whole interactive flow as a person sees it in a real terminal (tmux): a capture
# with a header frame and 16 data frames is plotted live, the header text stands above
# the save question, which is answered y and Enter, the spectrum file is written, and
# afterwards the terminal shows its own screen again with the closing banner and the
# shell prompt, not the emulated screen. (terminal_fit_tmux.sh has the view on terminals
# of every size.)
set -u

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 0
fi

bin="$(cd "${ORBIPLOT_BIN_DIR:-build}" && pwd)/orbiplot"
work="$(mktemp -d /tmp/orbiplot-tmux-XXXXXX)"
tmux_cmd=(tmux -L "orbiplot-e2e-$$" -f /dev/null)
cleanup() {
    "${tmux_cmd[@]}" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- pane ---"
    "${tmux_cmd[@]}" capture-pane -p -t e2e 2>/dev/null
    exit 1
}

# KISS frames: FEND, command 00, destination SPECT with the spectrum number in its SSID,
# source, UI control 03, PID F0, the information field; FEND and FESC escaped.
python3 - "$work/pass.raw" <<'PY'
import sys

def call(text, ssid_byte):
    return bytes(ord(c) << 1 for c in text.ljust(6)) + bytes([ssid_byte])

def frame(info, number=0):
    body = bytes([0x00]) + call("SPECT", 0x60 | (number << 1)) + call("SAT1", 0x61) + bytes([0x03, 0xF0]) + info
    body = body.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")
    return b"\xc0" + body + b"\xc0"

out = frame(b"\r\nSpectrum test header")
for i in range(16):
    address = 0x4000 + 8 * i
    samples = bytes((40 + (i * 128 + k) * 7 % 160) for k in range(128))
    out += frame(bytes([address & 0xFF, address >> 8, 0, 1]) + samples)
open(sys.argv[1], "wb").write(out)
PY
[ -s "$work/pass.raw" ] || fail "the capture could not be made"

"${tmux_cmd[@]}" new-session -d -s e2e -x 100 -y 40 \
    "env -i PATH=/usr/bin:/bin HOME='$work' TERM=screen LANG=C.UTF-8 PS1='e2e\$ ' bash --norc --noprofile" ||
    fail "tmux did not start"

pane() { "${tmux_cmd[@]}" capture-pane -p -t e2e; }

# Waits up to 20 s for a text anywhere on the pane.
wait_for() {
    for _ in $(seq 1 200); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

wait_for 'e2e$' || fail "no shell prompt"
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
