#!/usr/bin/env bash
# The Debian package as an operator gets it: CPack builds the .deb from this build tree,
# dpkg -x unpacks it into a scratch root, and the installed commands run there on a
# sample capture. Also checked: the Depends line names the package of every shared
# library the installed binaries link or orbiplot's views open, lintian finds nothing to
# say (but what the package's own overrides explain), hardening-check finds every
# protection in every binary, the manual pages render without warnings, the package
# holds exactly the commands, their pages, the documentation and examples, the Debian
# files and orbirx's service, the unit is locked down (systemd-analyze security, where
# systemd is there), the logrotate rules rotate a log orbiplot then starts anew, and
# `cmake --install` lays out the same files under a prefix, writing nothing outside it.
set -eu
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
for tool in cpack dpkg-deb dpkg-shlibdeps groff readelf lintian hardening-check logrotate; do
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

commands=(orbiplot orbirx sxtool orbisynth)
binaries=()
for c in "${commands[@]}"; do binaries+=("usr/bin/$c"); done

# Exactly these files.
expected="$(for c in "${commands[@]}"; do echo "./usr/bin/$c"; echo "./usr/share/man/man1/$c.1.gz"
                echo "./usr/share/bash-completion/completions/$c"; done
            for f in README.md copyright changelog.Debian.gz; do echo "./usr/share/doc/orbiplot/$f"; done
            for d in "$src"/docs/*.md "$src"/docs/*.png; do echo "./usr/share/doc/orbiplot/docs/$(basename "$d")"; done
            for e in "$src"/examples/*; do echo "./usr/share/doc/orbiplot/examples/$(basename "$e")"; done
            echo ./usr/share/lintian/overrides/orbiplot
            echo ./usr/lib/systemd/system/orbirx-fetch@.service
            echo ./usr/lib/systemd/system/orbirx-fetch@.timer
            echo ./usr/lib/systemd/system/orbirx@.service
            echo ./usr/lib/sysusers.d/orbirx.conf
            echo ./etc/orbirx/local-kiss.conf
            echo ./etc/logrotate.d/orbirx)"
actual="$(cd "$root" && find . -type f | sort)"
[ "$actual" = "$(sort <<<"$expected")" ] || fail "package contents differ:
$(diff <(sort <<<"$expected") <(echo "$actual"))"
# The soundmodem the unit and the shipped settings expect is suggested.
[ "$(dpkg-deb -f "$deb" Suggests)" = direwolf ] || fail "Suggests: [$(dpkg-deb -f "$deb" Suggests)], not direwolf"
# Each paragraph of the copyright names files of this source (a pattern that matches no
# file would be about files the package does not come from).
copyright="$root/usr/share/doc/orbiplot/copyright"
while read -r pattern; do
    matched="$(cd "$src" && git ls-files -- "$pattern" 2>/dev/null | head -1)"
    [ -n "$matched" ] || matched="$(cd "$src" && compgen -G "$pattern" | head -1 || true)"
    [ -n "$matched" ] || fail "the copyright's Files: $pattern names no file of the source"
done < <(awk '/^Files:/ { sub(/^Files:/, ""); f = 1 } /^[^ ]/ && !/^Files:/ { f = 0 } f { for (i = 1; i <= NF; i++) print $i }' "$copyright")
# Whatever it installs in /etc is a conffile, so an upgrade keeps the operator's edits.
conffiles="$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)"
[ "$conffiles" = "$(cd "$root" && find ./etc -type f | sed 's/^\.//' | sort)" ] ||
    fail "conffiles [$conffiles] are not the files under /etc"

# lintian: no error, no warning, no note but those the package overrides with a reason.
# Every protection in every binary. Stack clash protection is given to the compiler too,
# but hardening-check sees it only in a function whose frame is larger than a page,
# which these may not have: it says "unknown" then. Debug and sanitizer builds leave
# fortify out (it needs optimisation; the sanitizers check those calls themselves), so
# only a package built as it is released is held to these.
cache="$bin/CMakeCache.txt"
if grep -q '^ORBIPLOT_SANITIZE:BOOL=ON' "$cache" || ! grep -q '^ORBIPLOT_HARDENING:BOOL=ON' "$cache" ||
    grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$cache"; then
    echo "a Debug or sanitizer build, or one without hardening: lintian and hardening-check are left out"
else
    lintian_out="$(lintian --pedantic -I -E "$deb" 2>&1 | grep -v '^running with root privileges' || true)"
    [ -z "$lintian_out" ] || fail "lintian:
$lintian_out"
    for c in "${binaries[@]}"; do
        report="$(hardening-check "$root/$c" || true)"
        missing="$(tail -n +2 <<<"$report" | grep -v ': yes' | grep -v 'Stack clash protection: unknown' || true)"
        [ -z "$missing" ] || fail "hardening-check $c:
$missing"
    done
fi

# Every library a binary needs is the package's dependency (dpkg-shlibdeps worked).
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
depend_names="$(sed 's/([^)]*)//g' <<<"$depends" | tr ',|' '\n\n' | tr -d ' ')"
for c in "${binaries[@]}"; do
    exe="$root/$c"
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
# And those orbiplot's views open by SONAME, which no NEEDED entry shows.
for owner in libncursesw6 libtinfo6 libpng16-16; do
    grep -Fxq "$owner" <<<"$depend_names" || fail "orbiplot's views open a library of $owner, not in Depends"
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
# A snapshot from the installed orbiplot.
mkdir "$work/run/shots"
(cd "$work/run" && rm -f complete.sx3 && env -i PATH=/usr/bin:/bin ORBIPLOT_PNG=shots "$root/usr/bin/orbiplot" /b \
    ./complete.raw </dev/null >/dev/null 2>err.txt) || fail "installed orbiplot with ORBIPLOT_PNG failed"
[ -s "$work/run/err.txt" ] && fail "standard error with ORBIPLOT_PNG: $(cat "$work/run/err.txt")"
[ -s "$work/run/shots/complete.raw.png" ] || fail "the installed orbiplot wrote no snapshot"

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

# The unit's command line, expanded as systemd expands it ($VAR split into words, none
# when empty; ${VAR} one word), with the shipped settings and with every setting empty,
# is one orbirx takes: here on standard input for one pass, into a scratch state folder.
unit="$root/usr/lib/systemd/system/orbirx@.service"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
[ -n "$exec_start" ] || fail "the unit has no ExecStart"
for settings in shipped empty; do
    state="$work/state-$settings"
    mkdir "$state"
    # shellcheck disable=SC1090,SC1091 # the shipped settings, a list of NAME=VALUE lines
    if [ $settings = shipped ]; then source "$root/etc/orbirx/local-kiss.conf"; else ORBIPLOT_OPTIONS=; fi
    SOURCE=- ORBIRX_OPTIONS="--once --gap 2"
    line="${exec_start//\/usr\/bin\//$root/usr/bin/}"
    line="${line//\/var\/lib\/orbirx\/%i/$state}"
    eval "set -- $line"
    (cd "$state" && env -i PATH=/usr/bin:/bin "$@" <"$work/run/complete.raw" >rx.out 2>rx.err) ||
        fail "the unit's command line ($settings settings: $*) failed: $(cat "$state/rx.err")"
    ls "$state"/pass-*.sx3 >/dev/null 2>&1 || fail "the unit's command line ($settings settings) saved no spectrum"
done
grep -q "percent complete" "$work/state-shipped/spectrum.log" || fail "the shipped settings keep no log"

# How far the unit lets orbirx reach, as systemd rates it (0 none, 10 everything; 2.0
# at most, which systemd calls OK).
if command -v systemd-analyze >/dev/null; then
    security="$(systemd-analyze security --offline=yes --root="$root" orbirx@local-kiss.service 2>&1)" ||
        fail "systemd-analyze security: $security"
    exposure="$(sed -n 's/.*Overall exposure level for orbirx@local-kiss.service: \([0-9.]*\).*/\1/p' <<<"$security")"
    [ -n "$exposure" ] || fail "no exposure level: $security"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
        fail "the unit's exposure is $exposure: $(grep '✗' <<<"$security")"
    echo "orbirx@.service: exposure $exposure"
else
    echo "systemd-analyze is not installed: the unit's exposure is not rated"
fi

# The logrotate rules on a log orbiplot keeps: the log is moved aside, none is created,
# and orbiplot's next record starts a new one. (The rules' su line needs the service
# user, which this machine may not have; logrotate runs as root here.)
logs="$work/logs/local-kiss"
mkdir -p "$logs"
cp "$work/run/complete.raw" "$logs/"
rules="$work/logrotate.conf"
sed -e "s|^/var/lib/orbirx/|$work/logs/|" -e '/^[[:space:]]*su /d' "$root/etc/logrotate.d/orbirx" >"$rules"
grep -q "^$work/logs/" "$rules" || fail "the logrotate rules do not name /var/lib/orbirx/: $(cat "$root/etc/logrotate.d/orbirx")"
(cd "$logs" && "$root/usr/bin/orbiplot" /b /l ./complete.raw </dev/null >/dev/null && rm complete.sx3)
logrotate -f -s "$work/logrotate.state" "$rules" || fail "logrotate failed on the shipped rules"
[ -s "$logs/spectrum.log.1" ] && [ ! -e "$logs/spectrum.log" ] ||
    fail "logrotate did not move the log aside: $(ls "$logs")"
(cd "$logs" && "$root/usr/bin/orbiplot" /b /l ./complete.raw </dev/null >/dev/null)
[ "$(grep -c "percent complete" "$logs/spectrum.log")" = 1 ] || fail "orbiplot did not start a new log: $(ls "$logs")"

# cmake --install under a prefix: the same commands and pages, the settings under
# PREFIX/etc, and nothing outside the prefix.
cmake --install "$bin" --prefix "$work/prefix" >/dev/null
for c in "${commands[@]}"; do
    [ -x "$work/prefix/bin/$c" ] || fail "cmake --install left out bin/$c"
    [ -f "$work/prefix/share/man/man1/$c.1.gz" ] || fail "cmake --install left out man1/$c.1.gz"
done
[ -f "$work/prefix/etc/orbirx/local-kiss.conf" ] && [ -f "$work/prefix/etc/logrotate.d/orbirx" ] ||
    fail "cmake --install did not put the settings under PREFIX/etc"
outside="$(grep -v "^$work/prefix/" "$bin/install_manifest.txt" || true)"
[ -z "$outside" ] || fail "cmake --install wrote outside its prefix: $outside"
echo "package $(basename "$deb") installs and runs"
