#!/usr/bin/env bash
# A serial TNC stand-in: a pseudo-terminal pair (socat) with a pass's KISS bytes written
# into one end at 9600 baud (960 bytes a second); orbirx reads the other end as
# serial:DEVICE:9600, sets it to raw 8N1, and records the pass byte for byte. A device
# that is not there, or not a terminal, is refused at start with status 3.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
command -v socat >/dev/null || { echo "socat is missing: make deps installs it"; exit 1; }
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

# The header and four chunks: about 750 bytes, under a second on the line. Bytes that a
# terminal would treat specially in cooked mode (XON/XOFF, ^C, CR, LF) are in the frames.
"$bin/orbisynth" --seed 41 --spectrum 2 --blocks 0:1 --drop 4 --drop 5 --drop 6 --drop 7 --drop 8 \
    --drop 9 --drop 10 --drop 11 --drop 12 --drop 13 --drop 14 --drop 15 capture.raw
printf '\x11\x13\x03\r\n\x1a\x04' >>capture.raw
mkdir whole && cp capture.raw whole/ && (cd whole && "$bin/orbiplot" /b capture.raw >/dev/null </dev/null)

socat -d -d pty,raw,echo=0,link="$work/tnc" pty,raw,echo=0,link="$work/host" 2>socat.err &
socat_pid=$!
for _ in $(seq 1 50); do [ -e "$work/tnc" ] && [ -e "$work/host" ] && break; sleep 0.1; done
[ -e "$work/host" ] || { echo "FAIL socat made no pty pair: $(cat socat.err)"; exit 1; }

mkdir rec
timeout 60 "$rx" --batch --once --gap 2 --dir rec "serial:$work/host:9600" </dev/null >rx.out 2>rx.err &
rx_pid=$!
sleep 0.5
start=$(date +%s%N)
python3 "$helpers" serial-write "$work/tnc" capture.raw 9600
took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
wait "$rx_pid"
check "status" 0 $?
kill "$socat_pid" 2>/dev/null
wait "$socat_pid" 2>/dev/null
cmp -s capture.raw rec/pass-*.raw || check "recorded byte for byte" same "$(ls -l rec)"
cmp -s whole/capture.sx2 rec/pass-*.sx2 || check "the spectrum" same different
# 10 bit times a byte at 9600 baud: the writer really kept to the line's rate.
[ "$took_ms" -ge $(( $(stat -c %s capture.raw) * 1000 / 960 - 150 )) ] || check "written at 9600 baud" slower "$took_ms ms"

"$rx" --batch serial:/dev/nonexistent-tnc </dev/null >/dev/null 2>missing.err
check "missing device: status" 3 $?
grep -q "cannot open /dev/nonexistent-tnc" missing.err || check "missing device: message" "cannot open" "$(cat missing.err)"
"$rx" --batch serial:/dev/null </dev/null >/dev/null 2>notty.err
check "not a terminal: status" 3 $?
grep -q "/dev/null is not a serial device" notty.err || check "not a terminal: message" "not a serial device" "$(cat notty.err)"

[ $failures -eq 0 ] && echo "orbirx_serial: all passed"
exit $failures
