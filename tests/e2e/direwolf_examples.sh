#!/usr/bin/env bash
# The sample Dire Wolf configurations (examples/direwolf-*.conf) as shipped, but for
# the sound card (audio from standard input instead) and the KISS port (a free one):
# Dire Wolf decodes a pass sent at the configuration's MODEM rate, and orbirx records
# from its KISS port the frames Dire Wolf reports, whose spectrum is the one sent.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
for tool in direwolf gen_packets python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: make deps installs it"; exit 1; }
done
source "$src/tests/e2e/common.bash"
tool_path() { find "$bin" -maxdepth 3 -type f -name "$1" -perm -u+x | head -1; }
rx="$(tool_path orbirx)" synth="$(tool_path orbisynth)"
[ -n "$rx" ] && [ -n "$synth" ] || { echo "FAIL: orbirx or orbisynth is not built in $bin"; exit 1; }
export PATH="$bin:/usr/bin:/bin"

"$synth" --seed 23 --spectrum 5 --blocks 2:3 --drop 3 --drop 7 sent.raw
mkdir sent && cp sent.raw sent/ && (cd sent && "$bin/orbiplot" /b sent.raw >/dev/null </dev/null)
[ -s sent/sent.sx5 ] || { echo "FAIL orbiplot made no spectrum of the capture"; exit 1; }

configs=("$src"/examples/direwolf-*.conf)
[ -f "${configs[0]}" ] || { echo "FAIL: no examples/direwolf-*.conf"; exit 1; }
for config in "${configs[@]}"; do
    name="$(basename "$config" .conf)"
    case="$work/$name"
    mkdir -p "$case/rec"
    baud="$(awk '$1 == "MODEM" { print $2; exit }' "$config")"
    [ -n "$baud" ] || { check "$name: a MODEM line" yes no; continue; }
    grep -q '^ADEVICE ' "$config" && grep -q '^KISSPORT 8001$' "$config" ||
        { check "$name: ADEVICE and KISSPORT 8001 lines" yes no; continue; }
    port="$(python3 "$helpers" free-port)"
    sed -e 's/^ADEVICE .*/ADEVICE - null/' -e "s/^KISSPORT .*/KISSPORT $port/" "$config" >"$case/direwolf.conf"
    python3 "$helpers" audio "$baud" sent.raw "$case/audio.pcm" || { check "$name: audio" 0 1; continue; }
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
    check "$name: orbirx status" 0 $?
    wait "$dw"
    pass="$(cd "$case/rec" && ls pass-*.raw 2>/dev/null)"
    [ -n "$pass" ] || { check "$name: a pass file" yes no; cat "$case/rx.err" "$case/direwolf.txt"; continue; }
    python3 "$helpers" frames-equal "$case/rec/$pass" "$case/direwolf.txt" || check "$name: frames as reported" same different
    cmp -s sent/sent.sx5 "$case/rec/${pass%.raw}.sx5" || check "$name: the spectrum that was sent" same different
done

[ $failures -eq 0 ] && echo "direwolf_examples: all passed (${configs[*]##*/})"
exit $failures
