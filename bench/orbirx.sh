#!/usr/bin/env bash
# orbirx's figures: a burst over loopback TCP recorded with no byte lost (MB/s from the
# server's first byte to orbirx's reading the last), orbirx's own peak RSS, and its CPU
# while it waits between passes and between the frames of a pass (a frame every 125 ms,
# as at 9600 baud). orbiplot runs on each pass in batch mode as in service; its CPU and
# memory are its own and not counted here.
# usage: bench/orbirx.sh [BUILD] [BURST_MB]      (default build, 512)
set -eu
build="$(cd "${1:-build}" && pwd)"
burst_mb="${2:-512}"
rx="$build/orbirx"
export PATH="$build:/usr/bin:/bin"
work="$(mktemp -d /tmp/orbirx-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The server: listen, accept, then either send BURST_MB of random bytes as fast as the
# socket takes them and report the time until orbirx has read them all (its end of the
# connection closes after our end of file), or idle for S seconds, or send a 150-byte
# frame every 125 ms for S seconds.
cat >server.py <<'PY'
import os, socket, sys, time
mode, port_file, amount = sys.argv[1], sys.argv[2], float(sys.argv[3])
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
open(port_file + '.tmp', 'w').write(str(listener.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
connection, _ = listener.accept()
if mode == 'burst':
    block = os.urandom(1 << 20)
    start = time.monotonic()
    for _ in range(int(amount)):
        connection.sendall(block)
    connection.shutdown(socket.SHUT_WR)
    connection.recv(1)
    seconds = time.monotonic() - start
    print('%.0f %.3f' % (amount, seconds))
elif mode == 'idle':
    time.sleep(amount)
else:
    frame = b'\xc0\x00' + bytes(range(32, 180)) + b'\xc0'
    end = time.monotonic() + amount
    try:
        while time.monotonic() < end:
            connection.sendall(frame)
            time.sleep(0.125)
    except BrokenPipeError:
        pass  # orbirx was ended before the server
PY

wait_for_file() { for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
# CPU time in nanoseconds, from the scheduler (finer than the clock ticks of /proc/PID/stat).
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
peak_kib() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

# 1. The burst.
mkdir burst
python3 server.py burst burst.port "$burst_mb" >burst.txt &
server=$!
wait_for_file burst.port
"$rx" --batch --once --gap 3 --dir burst "tcp:127.0.0.1:$(cat burst.port)" </dev/null >/dev/null 2>burst.err &
rx_pid=$!
wait "$server"
read -r mb seconds <burst.txt
# orbirx ends the pass when the server closes in order, so it may be gone at once: the
# peak is read for as long as the process is there.
burst_peak=0
while p=$(peak_kib "$rx_pid" 2>/dev/null) && [ -n "$p" ]; do burst_peak=$p; sleep 0.01; done
wait "$rx_pid"
size=$(stat -c %s burst/pass-*.raw)
[ "$size" = $((burst_mb * 1048576)) ] || { echo "FAIL: recorded $size bytes of $((burst_mb * 1048576))"; exit 1; }
awk -v mb="$mb" -v s="$seconds" 'BEGIN { printf "burst:   %d MiB over loopback in %.2f s = %.0f MiB/s, all recorded\n", mb, s, mb / s }'

# 2. Waiting between passes: connected, nothing arrives for 20 s.
mkdir idle
python3 server.py idle idle.port 22 &
server=$!
wait_for_file idle.port
"$rx" --batch --dir idle "tcp:127.0.0.1:$(cat idle.port)" </dev/null >/dev/null 2>idle.err &
rx_pid=$!
sleep 1
before=$(cpu_ns "$rx_pid")
sleep 20
after=$(cpu_ns "$rx_pid")
idle_peak=$(peak_kib "$rx_pid")
kill -TERM "$rx_pid"; wait "$rx_pid" || true
wait "$server" || true
awk -v t=$((after - before)) 'BEGIN { printf "waiting between passes: %.4f %% of a core (%.2f ms of CPU in 20 s)\n", 100 * t / 1e9 / 20, t / 1e6 }'

# 3. Between frames: a frame every 125 ms for 20 s, in one pass.
mkdir frames
python3 server.py frames frames.port 22 &
server=$!
wait_for_file frames.port
"$rx" --batch --gap 5 --dir frames "tcp:127.0.0.1:$(cat frames.port)" </dev/null >/dev/null 2>frames.err &
rx_pid=$!
sleep 1
before=$(cpu_ns "$rx_pid")
sleep 20
after=$(cpu_ns "$rx_pid")
frames_peak=$(peak_kib "$rx_pid")
kill -TERM "$rx_pid"; wait "$rx_pid" || true
wait "$server" || true
awk -v t=$((after - before)) 'BEGIN { printf "between frames (8 a second): %.4f %% of a core (%.2f ms of CPU in 20 s)\n", 100 * t / 1e9 / 20, t / 1e6 }'

echo "peak RSS of orbirx: burst $((burst_peak / 1024)).$(( (burst_peak % 1024) * 10 / 1024 )) MiB, waiting $idle_peak KiB, between frames $frames_peak KiB"
