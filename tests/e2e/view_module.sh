#!/bin/bash
# Where orbiplot's views come from (orbiplot-views.so: the terminal view, snapshots, the
# screen feed). A headless run loads neither the module nor ncursesw and libpng; a run
# with snapshots loads them, from beside the program in a build tree and from the
# library folder of an installation. A module that is missing or is not this build's
# views is said once on standard error, and the run still writes its results.
bin="${ORBIPLOT_BIN_DIR:?}"
source "$(dirname "$0")/common.bash"
if [ ! -f "$bin/orbiplot-views.so" ]; then
    echo "the views are linked into orbiplot in this build; nothing to check"
    exit 0
fi
cp "$ORBIPLOT_SOURCE_DIR/examples/complete.raw" .
cmake --install "$bin" --prefix "$work/usr" >/dev/null || { echo "cmake --install failed"; exit 1; }

# run ORBIPLOT [SNAPSHOT_FOLDER]: a batch run on a fresh copy of the capture; leaves
# err.txt, libs.txt (the shared objects the loader opened) and status.
run() {
    rm -rf in shots && mkdir in shots && cp complete.raw in/
    local snapshots=()
    [ -n "${2:-}" ] && snapshots=(env "ORBIPLOT_PNG=$2")
    "${snapshots[@]}" env LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$1" /b ./in/complete.raw </dev/null >/dev/null 2>err.txt
    status=$?
    cat "$work"/ld.* 2>/dev/null | grep -o 'file=[^ ]*' | sed 's/file=//' | sort -u > libs.txt
    rm -f "$work"/ld.*
}
opened() { grep -c -E "$1" libs.txt; }

# The program of the build tree and the installed one, headless and with snapshots.
for orbiplot in "$bin/orbiplot" "$work/usr/bin/orbiplot"; do
    run "$orbiplot"
    check "$orbiplot headless: status" 0 "$status"
    check "$orbiplot headless: the module, ncursesw and libpng not loaded" 0 "$(opened 'orbiplot-views|libncursesw|libpng')"
    check "$orbiplot headless: spectrum file" yes "$([ -s in/complete.sx3 ] && echo yes || echo no)"
    run "$orbiplot" shots
    check "$orbiplot snapshots: status and standard error" "0 " "$status $(cat err.txt)"
    check "$orbiplot snapshots: the module and libpng loaded" 2 "$(opened 'orbiplot-views\.so|libpng16')"
    check "$orbiplot snapshots: the picture" yes "$([ -s shots/complete.raw.png ] && echo yes || echo no)"
done

# Without /proc (a bare chroot): the program's folder from the name it was started by.
if unshare --mount --propagation private true 2>/dev/null; then
    rm -rf in shots && mkdir in shots && cp complete.raw in/
    unshare --mount --propagation private sh -c 'mount -t tmpfs none /proc && exec "$0" /b ./in/complete.raw' \
        "$work/usr/bin/orbiplot" </dev/null >/dev/null 2>err.txt
    check "without /proc: status and standard error" "0 " "$? $(cat err.txt)"
    rm -rf in shots && mkdir in shots && cp complete.raw in/
    ORBIPLOT_PNG=shots unshare --mount --propagation private sh -c 'mount -t tmpfs none /proc && exec "$0" /b ./in/complete.raw' \
        "$work/usr/bin/orbiplot" </dev/null >/dev/null 2>err.txt
    check "without /proc, snapshots: status and standard error" "0 " "$? $(cat err.txt)"
    check "without /proc: the picture" yes "$([ -s shots/complete.raw.png ] && echo yes || echo no)"
else
    echo "SKIP: no mount namespace here (unshare): the run without /proc is not tried"
fi

# No module, or a shared object that is not this build's views.
mkdir alone foreign
cp "$bin/orbiplot" alone/
cp "$bin/orbiplot" foreign/
cp "$(ldd "$bin/orbiplot-views.so" | awk '/libz\.so/ {print $3}')" foreign/orbiplot-views.so
for case in "alone:cannot open shared object file" "foreign:not the views of this build"; do
    dir=${case%%:*}
    reason=${case#*:}
    run "$work/$dir/orbiplot" shots
    check "$dir: status" 0 "$status"
    check "$dir: one line on standard error" 1 "$(wc -l < err.txt)"
    grep -q "^orbiplot: no snapshots can be written: .*orbiplot-views.so.*$reason" err.txt ||
        check "$dir: the reason on standard error" "no snapshots can be written: ...$reason" "$(cat err.txt)"
    check "$dir: the spectrum file all the same" yes "$([ -s in/complete.sx3 ] && echo yes || echo no)"
    check "$dir: no picture" 0 "$(ls shots | wc -l)"
done
exit $((failures > 0))
