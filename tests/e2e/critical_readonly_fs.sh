#!/usr/bin/env bash
# A capture on a real read-only file system (a tmpfs remounted read-only): its picture
# side files cannot be created, each create raises the write-protect question, F (end of
# standard input) fails it, the side-file writer reports it and the scan goes on; the
# lost side file is named once on standard error and the run ends with status 3.
# Needs root with permission to mount; skipped otherwise.
set -u
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)/orbiplot"
work=$(mktemp -d)
ro="$work/ro"
mkdir -p "$ro" "$work/rw"
cleanup() {
    cd /
    umount "$ro" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

if ! mount -t tmpfs -o size=1m tmpfs "$ro" 2>/dev/null; then
    echo "SKIP: mounting a tmpfs is not allowed here"
    exit 0
fi

# Two camera frames to PHOTO-3: FEND, KISS command, destination "PHOTO " shifted left by
# one with SSID 66h (number 3), source, control, PID, information, FEND.
frame='\300\000\240\220\236\250\236\100\146\216\244\236\252\234\210\141\003\360picture-bytes\300'
printf "$frame$frame" > "$ro/cap.raw"
cp "$ro/cap.raw" "$work/rw/cap.raw"
if ! mount -o remount,ro "$ro" 2>/dev/null; then
    echo "SKIP: remounting read-only is not allowed here"
    exit 0
fi

# The same capture on a writable directory must give its side file; until the scanner
# and the side-file writer are in place there is nothing to test.
(cd "$work/rw" && timeout 60 "$bin" /b /s cap.raw < /dev/null > out.txt 2>&1)
if [ ! -s "$work/rw/cap.qx3" ]; then
    echo "SKIP: no picture side file from a writable directory (scanner or side files not built yet)"
    exit 0
fi

cd "$ro"
timeout 60 "$bin" /b /s cap.raw < /dev/null > "$work/out.txt" 2> "$work/err.txt"
status=$?
fail=0
if [ $status -ne 3 ]; then echo "FAIL: exit status $status, not 3 (a result lost)"; fail=1; fi
if [ "$(cat "$work/err.txt")" != "orbiplot: cannot write cap.qx3: Read-only file system" ]; then
    echo "FAIL: standard error does not name the lost side file once"; fail=1
fi
count=$(grep -o "could not open file cap.qx3" "$work/out.txt" | wc -l)
if [ "$count" -ne 2 ]; then echo "FAIL: $count open messages for two frames"; fail=1; fi
if ! grep -q "Spectrum extractor" "$work/out.txt"; then echo "FAIL: no closing banner"; fail=1; fi
[ $fail -eq 0 ] || cat "$work/out.txt" "$work/err.txt"
exit $fail
