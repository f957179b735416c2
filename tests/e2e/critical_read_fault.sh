#!/usr/bin/env bash
# A capture read that fails with a real I/O error: the process's own memory read from
# address 0 gives EIO. The read-fault question is answered F at the end of standard
# input, the read fails, and the run ends instead of hanging or stopping, with the capture
# named on standard error as not read and status 3.
set -u
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)/orbiplot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A name beginning with '/' would be read as an option.
cd /
timeout 60 "$bin" /b proc/self/mem < /dev/null > "$work/out.txt" 2> "$work/err.txt"
status=$?
fail=0
if [ $status -ne 3 ]; then echo "FAIL: exit status $status, not 3 (a result lost)"; fail=1; fi
if [ "$(cat "$work/err.txt")" != "orbiplot: cannot read proc/self/mem: Input/output error" ]; then
    echo "FAIL: standard error does not name the capture that could not be read"; fail=1
fi
if grep -q "could not open file" "$work/out.txt"; then echo "FAIL: the open itself failed"; fail=1; fi
if ! grep -q "Spectrum extractor" "$work/out.txt"; then echo "FAIL: no closing banner"; fail=1; fi
[ $fail -eq 0 ] || { cat "$work/out.txt" "$work/err.txt"; }
exit $fail
