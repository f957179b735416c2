# Sourced by the end-to-end scripts: a scratch directory to work in (removed on exit),
# e2e_dir (this folder, absolute: the shared helpers are found there after the cd)
# check NAME EXPECTED ACTUAL, which counts each mismatch in $failures, and orbiplot_of.
set -u
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected [$2], got [$3]"
        failures=$((failures + 1))
    fi
}
# The orbiplot child of orbirx PID, from /proc (no procps on a bare Debian).
orbiplot_of() {
    local stat pid comm state ppid
    for stat in /proc/[0-9]*/stat; do
        read -r pid comm state ppid _ 2>/dev/null <"$stat" || continue
        [ "$ppid" = "$1" ] && [ "$comm" = "(orbiplot)" ] && echo "$pid"
    done
}
