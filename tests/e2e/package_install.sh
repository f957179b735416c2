#!/usr/bin/env bash
# The Debian package as an operator gets it: CPack builds the .deb from this build
# tree, dpkg -x unpacks it into a scratch root, and the installed commands run there on
# a sample capture. Also checked: the Depends line names the package of every shared
# library the installed binaries link, the manual pages render without warnings, the
# package holds nothing but the commands, their pages and the documentation, and
# `cmake --install` lays out the same files under a prefix.
set -eu
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
for tool in cpack dpkg-deb dpkg-shlibdeps groff readelf; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: make deps installs it"; exit 1; }
done
work="$(mktemp -d /tmp/orbiplot-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The package goes into the scratch directory, so the build tree's own `make package`
# output is left alone.
(cd "$bin" && cpack --config CPackConfig.cmake -G DEB -B "$work/pkg") >"$work/cpack.txt" 2>&1 ||
    { cat "$work/cpack.txt"; fail "cpack failed"; }
debs=("$work"/pkg/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb="${debs[0]}"
dpkg-deb -x "$deb" "$work/root"
root="$work/root"

commands=(orbiplot)
[ -x "$bin/sxtool" ] && commands+=(sxtool)
[ -x "$bin/orbirx" ] && commands+=(orbirx)

# Exactly the commands, their compressed pages and the documentation.
expected="$(for c in "${commands[@]}"; do echo "./usr/bin/$c"; echo "./usr/share/man/man1/$c.1.gz"; done
            echo ./usr/share/doc/orbiplot/README.md
            for d in "$src"/docs/*.md "$src"/docs/*.png; do echo "./usr/share/doc/orbiplot/docs/$(basename "$d")"; done)"
actual="$(cd "$root" && find . -type f | sort)"
[ "$actual" = "$(sort <<<"$expected")" ] || fail "package contents differ:
$actual
expected:
$expected"

# Every library a binary needs is the package's dependency (dpkg-shlibdeps worked).
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
depend_names="$(sed 's/([^)]*)//g' <<<"$depends" | tr ',|' '\n\n' | tr -d ' ')"
for c in "${commands[@]}"; do
    exe="$root/usr/bin/$c"
    for soname in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        # ldd names the dynamic loader by its path alone ("/lib64/ld-linux-x86-64.so.2 (0x...)").
        path="$(ldd "$exe" | awk -v s="$soname" '$1 == s { print $3 } $2 ~ /^\(/ && $1 ~ ("/" s "$") { print $1 }' | head -1)"
        [ -n "$path" ] || fail "$c: $soname is not found on this system"
        owner=""
        for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
            owner="$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1)" && [ -n "$owner" ] && break
        done
        [ -n "$owner" ] || fail "$c: no package owns $path"
        grep -Fxq "$owner" <<<"$depend_names" || fail "$c needs $soname of $owner, not in Depends"
    done
    # Nothing of the source or build tree is named in the installed binary (source file
    # names of diagnostics aside), so nothing can be looked up there at run time.
    if strings "$exe" | grep -F -e "$src" -e "$bin" | grep -Ev '\.(cpp|h|inc)$' | grep -q .; then
        fail "$c names the source or build tree: $(strings "$exe" | grep -F -e "$src" -e "$bin" | head -3)"
    fi
done

# The installed pages render without a warning.
for c in "${commands[@]}"; do
    page="$root/usr/share/man/man1/$c.1.gz"
    warnings="$(gzip -dc "$page" | groff -man -ww -z 2>&1)"
    [ -z "$warnings" ] || fail "$c.1 warns: $warnings"
    gzip -dc "$page" | grep -q "^\.SH \"\?EXIT STATUS" || fail "$c.1 has no EXIT STATUS"
done

# The installed orbiplot on a sample capture, in a clean environment, from a directory
# that is neither the source nor the build tree.
mkdir "$work/run"
cp "$src/examples/complete.raw" "$work/run/"
(cd "$work/run" && env -i PATH=/usr/bin:/bin "$root/usr/bin/orbiplot" /b /l ./complete.raw \
    </dev/null >out.txt 2>err.txt) || fail "installed orbiplot failed: $(cat "$work/run/err.txt")"
[ -s "$work/run/err.txt" ] && fail "standard error: $(cat "$work/run/err.txt")"
grep -q "^orbiplot version 6-Apr-93.  Spectrum extractor" "$work/run/out.txt" || fail "no banner: $(cat "$work/run/out.txt")"
sx="$work/run/complete.sx3"
[ -f "$sx" ] || fail "no spectrum file complete.sx3: $(ls "$work/run")"
[ "$(stat -c %s "$sx")" = $((258 + 2050 * 4)) ] || fail "complete.sx3 is $(stat -c %s "$sx") bytes"
grep -q "percent complete = 100.00" "$work/run/spectrum.log" || fail "log record: $(cat "$work/run/spectrum.log")"

if [ -x "$root/usr/bin/sxtool" ]; then
    (cd "$work/run" && env -i PATH=/usr/bin:/bin "$root/usr/bin/sxtool" info complete.sx3 >info.txt 2>err.txt) ||
        fail "installed sxtool info failed: $(cat "$work/run/err.txt")"
    cat "$work/run/info.txt"
    grep -q "100" "$work/run/info.txt" || fail "sxtool info does not show the complete spectrum"
fi

# The installed orbirx records a pass from standard input and runs the orbiplot beside
# it (the scratch root's, not one on PATH) in batch mode on it.
if [ -x "$root/usr/bin/orbirx" ]; then
    mkdir "$work/passes"
    (cd "$work/run" && env -i PATH=/usr/bin:/bin "$root/usr/bin/orbirx" --once --dir "$work/passes" - -- /l \
        <complete.raw >rx.out 2>rx.err) || fail "installed orbirx failed: $(cat "$work/run/rx.err")"
    cmp -s "$work/run/complete.raw" "$work/passes"/pass-*.raw || fail "orbirx did not record the capture: $(ls "$work/passes")"
    ls "$work/passes"/pass-*.sx3 >/dev/null 2>&1 || fail "orbiplot beside orbirx made no spectrum file: $(cat "$work/run/rx.err")"
    grep -q "percent complete = 100.00" "$work/passes/spectrum.log" || fail "no log record in DIR: $(ls "$work/passes")"
fi

# cmake --install under a prefix: the same commands and pages.
cmake --install "$bin" --prefix "$work/prefix" >/dev/null
for c in "${commands[@]}"; do
    [ -x "$work/prefix/bin/$c" ] || fail "cmake --install left out bin/$c"
    [ -f "$work/prefix/share/man/man1/$c.1.gz" ] || fail "cmake --install left out man1/$c.1.gz"
done
echo "package $(basename "$deb") installs and runs"
