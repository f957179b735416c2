#!/usr/bin/env bash
# The binary from a shell, as a user runs it: a clean environment, names with a dot set
# through env, standard input closed (not merely empty), and the exit statuses.
bin="$ORBIPLOT_BIN_DIR/orbiplot"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
banner='orbiplot version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.'

# An empty capture, interactive, with standard input closed: the notice's key wait ends and
# the closed handle is never taken for a capture or output file.
: > empty.raw
out=$(env -i PATH="$PATH" "$bin" ./empty.raw <&-)
check "closed input status" 0 $?
check "closed input output" "$banner" "$out"

out=$(env -i PATH="$PATH" "$bin" ./missing.raw ./missing.raw </dev/null)
check "missing twice" "could not open file ./missing.rawcould not open file ./missing.raw$banner" "$out"

env -i PATH="$PATH" 'QK.VID=EGA' 'QK.BAT=' "$bin" /b ./empty.raw </dev/null >/dev/null
check "QK.VID through env" 0 $?

env -i PATH="$PATH" "$bin" </dev/null >/dev/null
check "usage status" 1 $?
env -i PATH="$PATH" "$bin" /w ./empty.raw </dev/null >/dev/null
check "unknown switch status" 120 $?
env -i PATH="$PATH" ORBIPLOT_MACHINE=memory=1 "$bin" ./empty.raw </dev/null >/dev/null
check "memory status" 8 $?
err=$(env -i PATH="$PATH" ORBIPLOT_MACHINE=adapter=pga "$bin" ./empty.raw 2>&1 >/dev/null </dev/null)
check "bad machine status" 2 $?
case "$err" in *ORBIPLOT_MACHINE*) ;; *) check "bad machine message" "a message naming ORBIPLOT_MACHINE" "$err" ;; esac

# Nothing is written beside the capture when no spectrum was found.
check "no files written" "empty.raw" "$(ls)"

[ "$failures" = 0 ] && echo "run_spine: all passed"
exit "$failures"
