#!/usr/bin/env bash
# A DIR that fills up in the middle of a pass (a 64 KiB tmpfs): orbirx says it holds
# what comes in memory, keeps recording, and once there is room again (the tmpfs grown)
# writes it all out in order, says so, and the pass is whole, its spectrum saved as
# orbiplot saves it afterwards. Past the 16 MiB limit bytes are dropped, counted, and
# the pass is said to be incomplete. Needs root to mount; skipped otherwise.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
helpers="$src/tests/e2e/orbirx_helpers.py"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"

mkdir held dropped
if ! mount -t tmpfs -o size=64k tmpfs held 2>mount.err; then
    echo "orbirx_full_dir: skipped: a tmpfs cannot be mounted here ($(cat mount.err))"
    exit 0
fi
mount -t tmpfs -o size=64k tmpfs dropped
trap 'umount "$work/held" "$work/dropped" 2>/dev/null; rm -rf "$work"' EXIT

wait_for_text() {
    for _ in $(seq 1 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

# About 95 KiB in 2.5 s: the tmpfs is full after two thirds of it.
"$bin/orbisynth" --seed 81 --spectrum 7 --blocks 0:40 capture.raw
mkdir whole && cp capture.raw whole/pass.raw && (cd whole && "$bin/orbiplot" /b pass.raw >/dev/null </dev/null)
python3 "$helpers" serve held.port held.sent capture.raw listen accept pace:2000:50 close &
server=$!
for _ in $(seq 1 100); do [ -s held.port ] && break; sleep 0.1; done
"$rx" --batch --once --gap 2 --dir held "tcp:127.0.0.1:$(cat held.port)" </dev/null >held.out 2>held.err &
rx_pid=$!
wait_for_text held.err "No space left on device; holding what comes in memory (at most 16 MiB in all)" ||
    check "held: holding said" "holding" "$(cat held.err)"
sleep 1.5
mount -o remount,size=1m held
wait "$rx_pid"
check "held: status" 0 $?
wait "$server"
pass="$(cd held && ls pass-*.raw)"
cmp -s capture.raw "held/$pass" || check "held: the whole pass in order" same different
grep -q "^orbirx: $pass: holding ends after [0-9]* s, what was held is in the file$" held.err ||
    check "held: the end of holding said" "holding ends" "$(cat held.err)"
# Nothing dropped; the end of the pass may come while bytes are still held.
grep -qE "^orbirx: $pass ended: $(stat -c %s capture.raw) bytes(; [0-9]+ of them wait in memory until the file takes them)?$" \
    held.err || check "held: a complete pass" "ended" "$(cat held.err)"
cmp -s whole/pass.sx7 "held/${pass%.raw}.sx7" || check "held: the spectrum as afterwards" same "$(ls held)"

# 17 MiB as fast as loopback takes them into the full tmpfs: 16 MiB are held, the rest
# dropped and counted; what is held is written once there is room.
python3 "$helpers" serve dropped.port dropped.sent - listen accept burst:17 close 2>/dev/null &
server=$!
for _ in $(seq 1 100); do [ -s dropped.port ] && break; sleep 0.1; done
"$rx" --batch --once --gap 1 --dir dropped "tcp:127.0.0.1:$(cat dropped.port)" </dev/null >dropped.out 2>dropped.err &
rx_pid=$!
wait "$server"
wait_for_text dropped.err " ended: " || check "dropped: the pass ended" ended "$(cat dropped.err)"
mount -o remount,size=32m dropped
wait "$rx_pid"
check "dropped: status" 0 $?
pass="$(cd dropped && ls pass-*.raw)"
size=$(stat -c %s "dropped/$pass")
lost=$(($(stat -c %s dropped.sent) - size))
[ "$lost" -gt 0 ] || check "dropped: bytes beyond the limit" "some dropped" "$lost"
cmp -s -n "$size" dropped.sent "dropped/$pass" || check "dropped: the bytes kept, in order" same different
grep -q "16 MiB held in memory, the limit: what comes now is dropped" dropped.err ||
    check "dropped: the limit said" "the limit" "$(cat dropped.err)"
grep -qE "^orbirx: $pass ended: $size bytes(, its last frame cut \(no closing FEND came\))?; incomplete: $lost bytes dropped" \
    dropped.err ||
    check "dropped: an incomplete pass" "incomplete: $lost bytes dropped" "$(cat dropped.err)"
grep -q "$lost bytes beyond the limit were dropped: the pass is incomplete" dropped.err ||
    check "dropped: the loss at the end of holding" "$lost bytes" "$(cat dropped.err)"

[ $failures -eq 0 ] && echo "orbirx_full_dir: all passed"
exit $failures
