#!/usr/bin/env bash
# The manual pages as written: groff with all warnings and mandoc's linter find
# nothing to say, and orbiplot(1) describes every environment variable the sources read.
set -eu
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
for tool in groff mandoc; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: make deps installs it"; exit 1; }
done
fail() { echo "FAIL: $*"; exit 1; }

pages=("$src"/man/*.1)
[ -f "${pages[0]}" ] || fail "no manual pages under man/"
for page in "${pages[@]}"; do
    name="$(basename "$page")"
    warnings="$(groff -man -ww -z "$page" 2>&1)" || fail "groff failed on $name: $warnings"
    [ -z "$warnings" ] || fail "groff warns on $name:
$warnings"
    lint="$(mandoc -T lint -W all "$page" 2>&1)" || fail "mandoc lint on $name:
$lint"
    [ -z "$lint" ] || fail "mandoc lint on $name:
$lint"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^\.SH \"\?$section\"\?$" "$page" || fail "$name has no section $section"
    done
done

# Variables looked up by name, directly or through a named constant: orbiplot's (and the
# tools' that share its settings) in orbiplot(1), orbirx's own in orbirx(1).
variables_in() {
    (grep -rhoE '(dos_)?getenv\("[^"]+"\)' "$@" || true) | sed 's/.*("\(.*\)")/\1/'
    (grep -rhoE '[a-z_]*variable(\[\])? = "[^"]+"' "$@" || true) | sed 's/.*= "\(.*\)"/\1/'
}
described_in() {
    local page="$1" variable
    shift
    for variable in $(variables_in "$@" | sort -u); do
        grep -Eq "^\.B(R)? \"?$variable\"?( |$|,)" "$src/man/$page" || fail "$page does not describe $variable"
    done
}
variables="$(variables_in "$src/src" $(ls -d "$src"/tools/* | grep -v '/orbirx$'))"
[ -n "$variables" ] || fail "no environment variables found in the sources"
described_in orbiplot.1 "$src/src" $(ls -d "$src"/tools/* | grep -v '/orbirx$')
[ -d "$src/tools/orbirx" ] && described_in orbirx.1 "$src/tools/orbirx"
# Every option and command of the usage texts has its own entry (the line after .TP).
bin="${ORBIPLOT_BIN_DIR:-}"
if [ -n "$bin" ] && [ -x "$bin/orbiplot" ]; then
    usage="$("$bin/orbiplot" </dev/null || true)"
    for letter in $(grep -oE '^ /[a-z]' <<<"$usage" | tr -d ' /'); do
        grep -A1 '^\.TP' "$src/man/orbiplot.1" | grep -Eq "^\.BR? /$letter( |\$)" || fail "orbiplot.1 has no entry for /$letter"
    done
fi
if [ -n "$bin" ] && [ -x "$bin/sxtool" ]; then
    page="$(sed 's/\\-/-/g' "$src/man/sxtool.1")"
    help="$("$bin/sxtool" --help)"
    for word in $(grep -oE 'sxtool [a-z]+' <<<"$help" | cut -d' ' -f2) $(grep -oE -- '--[a-z]+' <<<"$help"); do
        grep -A1 '^\.TP' <<<"$page" | grep -Eq "^\.B[IR]? .*$word" || fail "sxtool.1 has no entry for $word"
    done
    for status in $(grep -oE '[0-9] [a-z]' <<<"$help" | cut -c1); do
        grep -Eq "^\.B $status$" <<<"$page" || fail "sxtool.1 does not explain exit status $status"
    done
fi
if [ -n "$bin" ] && [ -x "$bin/orbirx" ]; then
    page="$(sed 's/\\-/-/g' "$src/man/orbirx.1")"
    help="$("$bin/orbirx" --help)"
    for word in $(grep -oE -- '--[a-z]+' <<<"$help" | sort -u) tcp: serial:; do
        grep -A1 '^\.TP' <<<"$page" | grep -Eq "^\.B[IR]? .*$word" || fail "orbirx.1 has no entry for $word"
    done
    for status in $(grep -oE '[0-9] [a-z]' <<<"$help" | cut -c1); do
        grep -Eq "^\.B $status$" <<<"$page" || fail "orbirx.1 does not explain exit status $status"
    done
fi
# One version: the package's (project() in CMakeLists.txt), in every tool's --version
# and in every page's footer.
version="$(sed -n 's/^project(orbiplot VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
for page in "${pages[@]}"; do
    grep -q "^\.TH .* \"orbiplot $version\" " "$page" || fail "$(basename "$page") does not show version $version"
done
if [ -n "$bin" ]; then
    for tool in "$bin/orbirx" "$bin/sxtool" "$bin/orbisynth"; do
        [ -x "$tool" ] || continue
        name="$(basename "$tool")"
        shown="$("$tool" --version)" || fail "$name --version failed"
        [ "$shown" = "$name (orbiplot) $version" ] || fail "$name --version says: $shown"
    done
fi
echo "pages clean; variables described: $(sort -u <<<"$variables" | tr '\n' ' ')"
