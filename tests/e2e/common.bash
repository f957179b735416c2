# Sourced by the end-to-end scripts: a scratch directory to work in (removed on exit),
# e2e_dir (this folder, absolute: the shared helpers are found there after the cd)
# and check NAME EXPECTED ACTUAL, which counts each mismatch in $failures.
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
