#!/usr/bin/env bash
# The views' libraries are opened only when a view asks: a batch run without a terminal,
# snapshots or a screen feed maps neither ncursesw (nor libtinfo) nor libpng, as the
# loader's trace of the files it maps shows; a run with snapshots maps libpng. Where a mount namespace can be made (root), each library is
# hidden in turn behind an empty file: a snapshot is then not written, with the loader's
# reason on standard error, and a run on a terminal goes on as one with the mirror turned
# off, after one line naming ncursesw; both keep their spectrum file and status.
bin="$(cd "${ORBIPLOT_BIN_DIR:-build}" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
if [ ! -x "$bin/orbisynth" ]; then
    echo "orbisynth is not built here; nothing to check"
    exit 0
fi
"$bin/orbisynth" --seed 7 --spectrum 3 --blocks 0:2 x.raw
mkdir shots

# The views' libraries among the files the loader mapped for a run (libpng's zlib and libm
# are left out: a build with the shared libstdc++, as the sanitizers', maps libm for it).
mapped() {
    grep -o 'file=lib\(ncursesw\|tinfo\|png16\)\.so[.0-9]*' | sed 's/^file=//' | sort -u | tr '\n' ' ' | sed 's/ $//'
}
LD_DEBUG=files "$bin/orbiplot" /b /t ./x.raw </dev/null 2>trace.txt >out.txt
check "batch run: status" 0 $?
check "batch run: libraries mapped" "" "$(mapped <trace.txt)"
check "batch run: spectrum file" yes "$([ -f x.sx3 ] && echo yes)"
rm -f x.sx3
ORBIPLOT_PNG="$work/shots" LD_DEBUG=files "$bin/orbiplot" /b /t ./x.raw </dev/null 2>trace.txt >out.txt
check "snapshot run: libraries mapped" "libpng16.so.16" "$(mapped <trace.txt)"
check "snapshot run: snapshot" yes "$([ -s shots/x.raw.png ] && echo yes)"

# Hides the library of SONAME $1 (the file the loader's cache names) from the command "$2",
# run by sh in a mount namespace of its own.
hidden() {
    local file
    file=$(readlink -f "$(/sbin/ldconfig -p | awk -v name="$1" '$1 == name { print $NF; exit }')")
    unshare -m sh -c 'mount --bind /dev/null "$0" && eval "$1"' "$file" "$2"
}
if ! unshare -m sh -c 'mount --bind /dev/null /dev/null' 2>/dev/null; then
    echo "no mount namespace here: the runs without a library are not checked"
else
    rm -f x.sx3 shots/x.raw.png
    ORBIPLOT_PNG="$work/shots" hidden libpng16.so.16 "'$bin/orbiplot' /b /t ./x.raw </dev/null >out.txt 2>err.txt"
    check "no libpng: status" 0 $?
    check "no libpng: message" "orbiplot: snapshot $work/shots/x.raw.png not written: libpng16.so.16" \
        "$(sed 's#: /[^ ]*/libpng16.so.16:.*#: libpng16.so.16#' err.txt)"
    check "no libpng: snapshot" no "$([ -e shots/x.raw.png ] && echo yes || echo no)"
    check "no libpng: spectrum file" yes "$([ -f x.sx3 ] && echo yes)"

    # The same run on a terminal, with the mirror turned off and with ncursesw hidden.
    on_terminal="TERM=xterm script -qec \"'$bin/orbiplot' /b ./x.raw </dev/null; echo status=\\\$?\" /dev/null"
    rm -f x.sx3
    ORBIPLOT_TERMINAL=off sh -c "$on_terminal" >off.txt
    rm -f x.sx3
    hidden libncursesw.so.6 "$on_terminal" >missing.txt
    check "no ncursesw: spectrum file" yes "$([ -f x.sx3 ] && echo yes)"
    check "no ncursesw: first line" "orbiplot: terminal view not shown: libncursesw.so.6" \
        "$(head -1 missing.txt | tr -d '\r' | sed 's#: /[^ ]*/libncursesw.so.6:.*#: libncursesw.so.6#')"
    check "no ncursesw: the rest as with the mirror off" "$(cat off.txt)" "$(tail -n +2 missing.txt)"
    grep -q 'status=0' off.txt || check "mirror off: status" "status=0" "$(cat off.txt)"
fi
[ "$failures" -eq 0 ] && echo PASS
exit $((failures > 0))
