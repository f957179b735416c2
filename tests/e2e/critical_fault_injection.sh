#!/usr/bin/env bash
# Critical errors and the break key in runs of the binary: a fault injected through
# ORBIPLOT_FAULT is answered F at the end of standard input and the failed open is
# reported; a refused ORBIPLOT_FAULT ends the run with 2; SIGINT during a key wait does
# not end the run.
set -u
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)/orbiplot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() {  # description, command status
    if [ "$2" -ne 0 ]; then echo "FAIL: $1"; fail=1; fi
}

: > cap.raw

# The open meets an I/O error; F (end of input) fails it, the driver reports it, the run goes on.
ORBIPLOT_FAULT=open:EIO:1:cap.raw timeout 60 "$bin" /b cap.raw other.raw < /dev/null > out.txt 2> err.txt
status=$?
check "injected open fault: exit status $status" $([ $status -eq 0 ]; echo $?)
check "injected open fault: message" $(grep -q "could not open file cap.raw" out.txt; echo $?)
check "missing file still reported" $(grep -q "could not open file other.raw" out.txt; echo $?)
check "run went on to the banner" $(grep -q "Spectrum extractor" out.txt; echo $?)

# Without the fault the same file opens.
timeout 60 "$bin" /b cap.raw < /dev/null > out.txt 2> err.txt
check "no fault: file opens" $(! grep -q "could not open file cap.raw" out.txt; echo $?)

# A setting the tool cannot read is refused before anything happens.
ORBIPLOT_FAULT=read:EBOGUS:1 timeout 60 "$bin" /b cap.raw < /dev/null > out.txt 2> err.txt
status=$?
check "bad ORBIPLOT_FAULT: exit status $status" $([ $status -eq 2 ]; echo $?)
check "bad ORBIPLOT_FAULT: reason" $(grep -q "ORBIPLOT_FAULT" err.txt; echo $?)

# SIGINT while the run waits for a key (no frames found, interactive). The subshell puts
# SIGINT back to its default, which would end the process were it not the break key.
mkfifo keys
( trap - INT; exec "$bin" cap.raw < keys > out.txt 2> err.txt ) &
pid=$!
trap "" PIPE   # the key goes into the fifo even if the process has gone
exec 3> keys
waiting=0
for _ in $(seq 1 200); do
    call=$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null || true)
    case "$call" in 7|271|73) waiting=1; break ;; esac
    sleep 0.05
done
[ $waiting -eq 1 ] || echo "note: could not see the key wait; signalling anyway"
kill -INT "$pid"
kill -INT "$pid"
printf 'x' >&3
exec 3>&-
wait "$pid"
status=$?
check "SIGINT during the key wait: exit status $status" $([ $status -eq 0 ]; echo $?)
check "SIGINT: run went on to the banner" $(grep -q "Spectrum extractor" out.txt; echo $?)

exit $fail
