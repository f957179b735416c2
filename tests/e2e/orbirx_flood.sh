#!/usr/bin/env bash
# A source that never pauses (standard input from /dev/zero: always readable, so the
# loop's poll never sleeps): SIGTERM, SIGINT and SIGHUP still end the recording, the pass
# file holds exactly the bytes the closing line counts and grows no more, and orbirx
# ends with status 0; orbiplot killed by someone else meanwhile is seen (SIGCHLD) while
# the bytes still pour in. A file size limit keeps a recorder that would not stop from
# filling the disk: reaching it ends orbirx by SIGXFSZ, which fails the status check.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"
limit_kib=$((4 * 1024 * 1024))

wait_for_bytes() {
    for _ in $(seq 1 500); do
        for f in "$1"/pass-*.raw; do [ -s "$f" ] && return 0; done
        sleep 0.01
    done
    return 1
}
wait_for_text() {
    for _ in $(seq 1 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
# orbirx on /dev/zero into NAME/rec, in the background; its pid in rx_pid, and a watchdog
# that kills it after a minute (status 137) in watchdog.
flood() {
    mkdir -p "$1/rec"
    (ulimit -f "$limit_kib" && exec "$rx" --batch --gap 30 --dir "$1/rec" - </dev/zero >"$1/rx.out" 2>"$1/rx.err") &
    rx_pid=$!
    (sleep 60 && kill -KILL "$rx_pid") >/dev/null 2>&1 &
    watchdog=$!
    wait_for_bytes "$1/rec" || check "$1: bytes arrive" "a pass file" "$(ls "$1/rec")"
}
# Once orbirx has ended: status 0, the closing line counts the file's bytes.
ended() {
    wait "$rx_pid"
    check "$1: status (137: not stopped, 153: the size limit reached)" 0 $?
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    local file size counted
    file="$(ls "$1"/rec/pass-*.raw)"
    size=$(stat -c %s "$file")
    counted=$(sed -n 's/.* ended: \([0-9]*\) bytes, its last frame cut.*/\1/p' "$1/rx.err")
    check "$1: the closing line counts the file's bytes" "$size" "$counted"
    sleep 0.3
    check "$1: the file grows no more" "$size" "$(stat -c %s "$file")"
    rm -f "$file"
}

for sig in TERM INT HUP; do
    flood "$sig"
    kill "-$sig" "$rx_pid"
    wait_for_text "$sig/rx.err" " ended: " || check "$sig: the pass ends" "ended" "$(cat "$sig/rx.err")"
    ended "$sig"
done

# orbiplot killed while the bytes pour in: said at once, not after the source's end.
flood child
for _ in $(seq 1 100); do
    child="$(orbiplot_of "$rx_pid")"
    [ -n "$child" ] && break
    sleep 0.01
done
[ -n "$child" ] && kill -KILL "$child"
wait_for_text child/rx.err "ended by signal 9 (Killed), not sent by orbirx; the recording goes on" ||
    check "child: its end seen during the flood" "ended by signal 9" "$(cat child/rx.err)"
kill -TERM "$rx_pid"
ended child

[ $failures -eq 0 ] && echo "orbirx_flood: all passed"
exit $failures
