#!/usr/bin/env bash
# A real soundmodem in the loop: orbisynth's frames become audio (gen_packets, 9600 baud
# G3RUH and 1200 baud AFSK), Dire Wolf decodes that audio from its standard input and
# serves KISS over TCP on a free loopback port, and orbirx records the pass from there.
# Checked: the frames Dire Wolf reports are the frames of the recording; the pass's
# spectrum file equals orbiplot's on the recording afterwards and equals the spectrum
# file of orbisynth's own capture (the spectrum that was sent).
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
for tool in direwolf gen_packets python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: make deps installs it"; exit 1; }
done
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

# A short pass: the header and a few chunks of one block.
"$bin/orbisynth" --seed 21 --spectrum 6 --blocks 3:4 --drop 1 --drop 4 --drop 9 --drop 12 sent.raw
mkdir sent && cp sent.raw sent/ && (cd sent && "$bin/orbiplot" /b sent.raw >/dev/null </dev/null)
[ -s sent/sent.sx6 ] || { echo "FAIL orbiplot made no spectrum of the capture"; exit 1; }

for baud in 9600 1200; do
    case="$work/b$baud"
    mkdir -p "$case/rec" "$case/after"
    python3 "$helpers" audio "$baud" sent.raw "$case/audio.pcm" || { check "$baud: audio" 0 1; continue; }
    port="$(python3 "$helpers" free-port)"
    cat >"$case/direwolf.conf" <<EOF
ADEVICE - null
ARATE 48000
ACHANNELS 1
CHANNEL 0
MYCALL N0CALL
MODEM $baud
KISSPORT $port
AGWPORT 0
EOF
    # The audio waits until orbirx is connected: Dire Wolf says so on its output.
    mkfifo "$case/audio"
    (cd "$case" && exec timeout 60 direwolf -c direwolf.conf -t 0 -q hd - <audio >direwolf.txt 2>&1) &
    dw=$!
    exec {feed}>"$case/audio"
    timeout 60 "$rx" --batch --once --gap 2 --dir "$case/rec" "tcp:127.0.0.1:$port" </dev/null \
        >"$case/rx.out" 2>"$case/rx.err" &
    rx_pid=$!
    for _ in $(seq 1 100); do grep -q "Attached to KISS TCP client" "$case/direwolf.txt" 2>/dev/null && break; sleep 0.1; done
    cat "$case/audio.pcm" >&$feed
    exec {feed}>&-
    wait "$rx_pid"
    check "$baud: orbirx status" 0 $?
    wait "$dw"
    pass="$(cd "$case/rec" && ls pass-*.raw 2>/dev/null)"
    [ -n "$pass" ] || { check "$baud: a pass file" yes no; cat "$case/rx.err" "$case/direwolf.txt"; continue; }
    python3 "$helpers" frames-equal "$case/rec/$pass" "$case/direwolf.txt" || check "$baud: frames as reported" same different
    sx="${pass%.raw}.sx6"
    cmp -s sent/sent.sx6 "$case/rec/$sx" || check "$baud: the spectrum that was sent" same different
    cp "$case/rec/$pass" "$case/after/"
    (cd "$case/after" && "$bin/orbiplot" /b "$pass" >/dev/null </dev/null)
    cmp -s "$case/after/$sx" "$case/rec/$sx" || check "$baud: orbiplot afterwards" same different
done

[ $failures -eq 0 ] && echo "orbirx_direwolf: all passed"
exit $failures
