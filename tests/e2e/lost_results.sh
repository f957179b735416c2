#!/usr/bin/env bash
# An unattended night (batch, standard input at its end) that meets failing disks: every
# result that could not be written or read is named on standard error, the run ends with
# status 3, and no spectrum file is ever left cut short under its name, nor an earlier
# good one destroyed. A successful run's output is checked elsewhere; here only the losses.
bin="$ORBIPLOT_BIN_DIR/orbiplot"
sxtool="$ORBIPLOT_BIN_DIR/sxtool"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
cp "$ORBIPLOT_SOURCE_DIR/examples/complete.raw" .

night() {  # FAULT OPTIONS...: one batch run, standard output and error kept apart
    local fault=$1; shift
    ORBIPLOT_FAULT=$fault "$bin" /b "$@" >out.txt 2>err.txt </dev/null
    echo $? >status.txt
}

# Every write of the spectrum file fails: nothing under the name, the log still written.
rm -f complete.sx3 spectrum.log
night write:ENOSPC:0:.sx /l ./complete.raw
check "full disk: status" 3 "$(cat status.txt)"
check "full disk: standard error" "orbiplot: cannot write ./complete.sx3: No space left on device" "$(cat err.txt)"
check "full disk: no spectrum file" "" "$(ls complete.sx* ./*.part 2>/dev/null)"
check "full disk: the log record" 1 "$(grep -c 'percent complete' spectrum.log)"

# The create fails (write protect, answered F at the end of input): no file, no status 0.
night create:EROFS:0:.sx ./complete.raw
check "create fails: status" 3 "$(cat status.txt)"
check "create fails: standard error" "orbiplot: cannot write ./complete.sx3: Read-only file system" "$(cat err.txt)"

# One read fault answered F (end of input) gives up the capture: said, not silent.
night read:EIO:1 ./complete.raw
check "read fault: status" 3 "$(cat status.txt)"
check "read fault: standard error" "orbiplot: cannot read ./complete.raw: Input/output error" "$(cat err.txt)"
# A real full disk: a tmpfs of 64 KiB, filled up.
if mkdir disk && mount -t tmpfs -o size=64k tmpfs disk 2>/dev/null; then
    trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
    cp complete.raw disk/
    head -c 1M /dev/zero > disk/filler 2>/dev/null
    (cd disk && "$bin" /b ./complete.raw >../out.txt 2>../err.txt </dev/null; echo $? >../status.txt)
    check "real full disk: status" 3 "$(cat status.txt)"
    check "real full disk: standard error" "orbiplot: cannot write ./complete.sx3: No space left on device" "$(cat err.txt)"
    check "real full disk: no part of a spectrum file" "" "$(cd disk && ls complete.sx* ./*.part 2>/dev/null)"
    # Space freed: the next night's run writes it whole, with no question about a broken one.
    rm disk/filler
    (cd disk && "$bin" /b ./complete.raw >../out.txt 2>../err.txt </dev/null; echo $? >../status.txt)
    check "space freed: status" 0 "$(cat status.txt)"
    check "space freed: standard error" "" "$(cat err.txt)"
    check "space freed: the file reads" 0 "$("$sxtool" info disk/complete.sx3 >/dev/null 2>&1; echo $?)"
    # A yes to the overwrite question on a nearly full disk keeps the earlier good file.
    cp disk/complete.sx3 good.sx3
    head -c 1M /dev/zero > disk/filler 2>/dev/null
    # The answer comes after the scan: a key waiting during it would ask to stop the scan.
    (cd disk && (sleep 1; printf 'y\n') | "$bin" /b ./complete.raw >../out.txt 2>../err.txt; echo $? >../status.txt)
    check "overwrite on a full disk: status" 3 "$(cat status.txt)"
    check "overwrite on a full disk: the earlier file intact" same "$(cmp -s good.sx3 disk/complete.sx3 && echo same)"
    check "overwrite on a full disk: no temporary" "" "$(cd disk && ls ./*.part 2>/dev/null)"
    umount disk
else
    echo "note: mounting a tmpfs is not allowed here; the real full disk is not tried"
fi

[ "$failures" -eq 0 ] || exit 1
