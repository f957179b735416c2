#!/usr/bin/env bash
# A misbehaving KISS server (tests/e2e/orbirx_helpers.py serve): garbage around the
# frames, a trickle of one byte every 100 ms, a burst as fast as loopback allows, a
# connection reset in the middle of a frame that comes back within the gap, a drop longer
# than the gap, a server that closes the connection in order (which ends the pass), a
# connection refused at start that later succeeds, and a drop inside a frame longer than
# the gap. Each pass is recorded byte for byte as the server sent it.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

"$bin/orbisynth" --seed 31 --spectrum 5 --blocks 0:1 capture.raw
mkdir whole && cp capture.raw whole/pass.raw && (cd whole && "$bin/orbiplot" /b pass.raw >/dev/null </dev/null)

wait_for_file() {
    for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
    return 1
}

# serve_case NAME GAP ACTION... : one pass of --once; the recording must equal what was sent.
serve_case() {
    local name="$1" gap="$2"
    shift 2
    mkdir -p "$name/rec"
    python3 "$helpers" serve "$name/port" "$name/sent" capture.raw listen "$@" 2>"$name/server.err" &
    local server=$!
    wait_for_file "$name/port" || { check "$name: server up" yes no; return 1; }
    timeout 120 "$rx" --batch --once --gap "$gap" --dir "$name/rec" "tcp:127.0.0.1:$(cat "$name/port")" \
        </dev/null >"$name/rx.out" 2>"$name/rx.err"
    check "$name: status" 0 $?
    wait "$server"
    check "$name: pass files" 1 "$(ls "$name"/rec/pass-*.raw 2>/dev/null | wc -l)"
    cmp -s "$name/sent" "$name"/rec/pass-*.raw || check "$name: recorded as sent" same different
    return 0
}

serve_case garbage 1 accept garbage:3000 send:0:end garbage:700 close
serve_case trickle 1 accept trickle:0:30:100 send:30:end close
serve_case burst 1 accept burst:48 close
cat burst/server.err

# Reset in the middle of the header frame (byte 60) and of a data frame: the pass goes on
# in the same file after the reconnect, and orbiplot's spectrum of it is the whole one.
# A reset throws away what the sender has not sent yet and what the receiver has not
# read, so the server waits until orbirx has the bytes before it drops the connection.
serve_case drop-reset 3 accept send:0:60 sleep:200 reset sleep:300 accept send:60:700 sleep:200 reset \
    accept send:700:end close
cmp -s capture.raw drop-reset/rec/pass-*.raw || check "drop-reset: the whole capture in one file" same different
cmp -s whole/pass.sx5 drop-reset/rec/pass-*.sx5 || check "drop-reset: the whole spectrum" same different
grep -q "the connection was lost" drop-reset/rx.err || check "drop-reset: the drop reported" yes "$(cat drop-reset/rx.err)"

# run_until_passes NAME N ACTION...: orbirx without --once against the server, stopped by
# SIGTERM once N passes have ended.
run_until_passes() {
    local name="$1" want="$2"
    shift 2
    mkdir -p "$name/rec"
    python3 "$helpers" serve "$name/port" "$name/sent" capture.raw listen "$@" 2>"$name/server.err" &
    local server=$!
    wait_for_file "$name/port"
    timeout 60 "$rx" --batch --gap 1 --dir "$name/rec" "tcp:127.0.0.1:$(cat "$name/port")" \
        </dev/null >"$name/rx.out" 2>"$name/rx.err" &
    local rx_pid=$!
    wait "$server"
    for _ in $(seq 1 50); do [ "$(grep -c ' ended: ' "$name/rx.err")" = "$want" ] && break; sleep 0.1; done
    kill -TERM "$rx_pid"
    wait "$rx_pid"
    check "$name: status after SIGTERM" 0 $?
}

# A server that closes the connection in order ends the pass at once, even in the middle
# of a frame and well within the gap; what comes after the reconnect is a pass of its own.
run_until_passes closed 2 accept send:0:60 sleep:200 close sleep:300 accept send:60:end close
passes=(closed/rec/pass-*.raw)
check "closed: two passes" 2 "${#passes[@]}"
cmp -s closed/sent <(cat $(ls -tr closed/rec/pass-*.raw)) || check "closed: the passes together" same different
check "closed: first pass size" 60 "$(stat -c %s "$(ls -tr closed/rec/pass-*.raw | head -1)")"
grep -q "the server closed the connection (the pass ends)" closed/rx.err ||
    check "closed: reported" yes "$(cat closed/rx.err)"

# Nobody listens at start: orbirx says so, keeps trying, and records once the server is up.
mkdir refused
port="$(python3 "$helpers" free-port)"
echo "$port" >refused/port
timeout 60 "$rx" --batch --once --gap 1 --dir refused "tcp:127.0.0.1:$port" </dev/null >refused.out 2>refused.err &
rx_pid=$!
sleep 1.5
python3 "$helpers" serve refused/port refused.sent capture.raw "listen:$port" accept send:0:end close
wait "$rx_pid"
check "refused: status" 0 $?
grep -q "Connection refused; trying again" refused.err || check "refused: reported" "Connection refused" "$(cat refused.err)"
cmp -s refused.sent refused/pass-*.raw || check "refused: recorded as sent" same different

# A drop longer than the gap ends the pass; the rest is a pass of its own, named after
# its own first byte (or with -2 in the same second). Together they are what was sent.
run_until_passes long 2 accept send:0:700 sleep:200 reset sleep:2500 accept send:700:end close
passes=(long/rec/pass-*.raw)
check "long drop: two passes" 2 "${#passes[@]}"
cmp -s long/sent <(cat $(ls -tr long/rec/pass-*.raw)) || check "long drop: the passes together" same different
check "long drop: first pass size" 700 "$(stat -c %s "$(ls -tr long/rec/pass-*.raw | head -1)")"

# A drop in the middle of a frame that outlasts the gap, the rest of the frame back
# within one more gap: the frame stays whole in the first pass, which ends at its closing
# FEND; that FEND also opens the second pass, so no pass holds a cut frame.
mkdir -p midframe/rec
python3 "$helpers" serve midframe/port midframe/sent capture.raw listen accept send:0:700 sleep:200 reset sleep:3000 \
    accept send:700:end close 2>midframe/server.err &
server=$!
wait_for_file midframe/port
timeout 60 "$rx" --batch --gap 2 --dir midframe/rec "tcp:127.0.0.1:$(cat midframe/port)" </dev/null \
    >midframe/rx.out 2>midframe/rx.err &
rx_pid=$!
wait "$server"
for _ in $(seq 1 50); do [ "$(grep -c ' ended: ' midframe/rx.err)" = 2 ] && break; sleep 0.1; done
kill -TERM "$rx_pid"
wait "$rx_pid"
check "midframe: status after SIGTERM" 0 $?
# The names (the UTC seconds of the first bytes, three apart) give the order.
passes=(midframe/rec/pass-*.raw)
check "midframe: two passes" 2 "${#passes[@]}"
python3 - capture.raw "${passes[@]}" <<'PY' || check "midframe: split at the frame's FEND" yes no
import sys
data, first, second = (open(name, 'rb').read() for name in sys.argv[1:4])
end = data.index(b'\xc0', 700) + 1
# The FEND that ends the first pass opens the second one, unless the next frame brings its own.
expected = data[end:] if data[end:end + 1] == b'\xc0' else b'\xc0' + data[end:]
sys.exit(0 if first == data[:end] and second == expected else 1)
PY
grep -q "last frame cut" midframe/rx.err && check "midframe: no cut frame" "" "$(cat midframe/rx.err)"

[ $failures -eq 0 ] && echo "orbirx_server: all passed"
exit $failures
