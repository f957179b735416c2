#!/usr/bin/env bash
# An archive processed on all cores: 64 distinct captures in folders whose names hold
# spaces, run 32 at a time by xargs with one log shared by every run and one snapshot
# folder. Every run must leave exactly what it leaves when it runs alone: each log record
# whole (the shared log holds the records of the single runs, in some order, and nothing
# else), each spectrum file, side file and snapshot byte for byte, each closing banner
# whole on the shared standard output. Three rounds, each on fresh copies, so that records
# that could be cut have more than one chance to be.
bin="$ORBIPLOT_BIN_DIR/orbiplot"
synth="$ORBIPLOT_BIN_DIR/orbisynth"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
captures=64
at_once=32

# Distinct captures: each its own spectrum number, completeness and header, with frames
# of another spectrum and camera frames, so that every run also writes side files.
mkdir -p archive
for i in $(seq 1 $captures); do
    folder="archive/day $((i % 4))"
    mkdir -p "$folder"
    "$synth" --seed "$i" --spectrum $((i % 16)) --blocks 0:$((1 + i % 3)) --missing $((i % 30)) \
        --other $(((i + 5) % 16)) --photo 3 --photo-number $((i % 4)) --foreign 2 \
        "$folder/pass $i.raw" || exit 1
done

# records LOG: one line per record, its lines joined by tabs, sorted. A record starts with
# the line that names its spectrum file; a record cut by another run's pieces comes out as
# lines no single run wrote.
records() { tr -d '\r' < "$1" | awk '/^\.\/day [0-9]\/pass [0-9]+\.sx[0-9a-f]$/ {if (r != "") print r; r = $0; next}
                                   {r = r "\t" $0} END {if (r != "") print r}' | sort; }
banners() { grep -c '^orbiplot version 6-Apr-93\.  Spectrum extractor for SPECT and PHOTO packets\.$' "$1"; }

# The single runs: each capture alone, one after the other.
cp -r archive alone
(cd alone && mkdir shots && find . -name '*.raw' -print0 | sort -z |
    while IFS= read -r -d '' f; do ORBIPLOT_PNG=shots "$bin" /b /s /l./shared.log "$f" </dev/null; done >out.txt)
records alone/shared.log > alone.records
check "single runs: one record per capture" $captures "$(wc -l < alone.records)"
check "single runs: one banner per capture" $captures "$(banners alone/out.txt)"

for round in 1 2 3; do
    rm -rf together && cp -r archive together
    (cd together && mkdir shots &&
        find . -name '*.raw' -print0 | ORBIPLOT_PNG=shots timeout 120 xargs -0 -P $at_once -n 1 "$bin" /b /s /l./shared.log >out.txt)
    check "round $round: xargs status" 0 $?
    # The shared log: whole records, those of the single runs, nothing more or less.
    check "round $round: log size" "$(stat -c %s alone/shared.log)" "$(stat -c %s together/shared.log)"
    records together/shared.log > together.records
    if ! cmp -s alone.records together.records; then
        echo "FAIL round $round: the shared log's records differ from the single runs':"
        diff alone.records together.records | head -6
        failures=$((failures + 1))
    fi
    # Spectrum files, side files and snapshots, byte for byte.
    if ! diff -r -x shared.log -x out.txt alone together >diff.txt; then
        echo "FAIL round $round: files differ from the single runs':"; head -5 diff.txt
        failures=$((failures + 1))
    fi
    check "round $round: banners whole, one a line" "$captures $captures" "$(wc -l < together/out.txt) $(banners together/out.txt)"
done

[ $failures -eq 0 ] && echo "archive_parallel: all passed"
exit $failures
