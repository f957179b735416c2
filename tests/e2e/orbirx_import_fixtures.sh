#!/usr/bin/env bash
# orbirx import on files that the tools of the field wrote (tests/fixtures/import: pcap
# of link types 202 and 3 from text2pcap, pcapng from tshark, gr-satellites' KISS with
# timestamp frames recorded from its KISS server): each gives one pass whose spectrum
# file is orbiplot's on the capture the frames came from, at the times the file holds.
# Where the tools are installed, the fixtures are made again and must come out the same.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
fixtures="$src/tests/fixtures/import"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
synth="$bin/orbisynth"
export PATH="$bin:/usr/bin:/bin"

"$synth" --seed 5 --spectrum 3 --blocks 0:1 --shuffle source.raw
mkdir ref && cp source.raw ref/ && (cd ref && orbiplot /b source.raw >/dev/null </dev/null)

# import_one NAME FILE EXPECTED-PASS: the pass and its spectrum file.
import_one() {
    local name="$1" file="$2" pass="$3"
    rm -rf "out-$name" && mkdir "out-$name"
    "$rx" import --dir "out-$name" "$file" >"$name.out" 2>"$name.err" </dev/null
    check "$name: status" 0 $?
    local made
    made="$(cd "out-$name" && ls pass-*.raw)"
    if [ -n "$pass" ]; then
        check "$name: the pass" "$pass" "$made"
    else
        [[ "$made" =~ ^pass-[0-9]{8}-[0-9]{6}\.raw$ ]] || check "$name: one pass" "pass-*.raw" "$made"
    fi
    cmp -s ref/source.sx3 "out-$name/${made%.raw}.sx3" || check "$name: spectrum file" same different
    grep -q "^$made: written, 17 frames from 1 station; spectrum 3 100.00 % complete$" "$name.out" ||
        check "$name: summary" "17 frames, 100.00 %" "$(cat "$name.out" "$name.err")"
}

import_one pcap-kiss "$fixtures/kiss.pcap" pass-20240310-095303.raw
import_one pcap-ax25 "$fixtures/ax25.pcap" pass-20240310-095303.raw
import_one pcapng "$fixtures/kiss.pcapng" pass-20240310-095303.raw
import_one gr-satellites "$fixtures/gr-satellites.kss" ""
# Told apart by content, not by name: the same bytes under names that say nothing.
cp "$fixtures/kiss.pcapng" capture.dat && cp "$fixtures/gr-satellites.kss" frames.txt
import_one renamed-pcapng capture.dat pass-20240310-095303.raw
import_one renamed-kiss frames.txt ""

# The frames arrive at the times the files hold: frame i at 09:53:03.25 + i s.
python3 - out-pcap-kiss/pass-20240310-095303.raw <<'PY' || check "pcap: reception times" kept lost
import struct, sys
data = [f.replace(b"\xdb\xdc", b"\xc0").replace(b"\xdb\xdd", b"\xdb") for f in open(sys.argv[1], "rb").read().split(b"\xc0")]
stamps = [struct.unpack(">Q", f[1:9])[0] for f in data if f[:1] == b"\x09" and len(f) == 9]
sys.exit(0 if stamps == [1710064383250 + 1000 * i for i in range(17)] else 1)
PY

regenerated() {
    rm -rf "again-$1" && "$fixtures/make_fixtures.sh" "$synth" "again-$1" "$1" >"again-$1.log" 2>&1
}
if command -v text2pcap >/dev/null; then
    regenerated pcap || check "text2pcap: fixtures made" 0 1
    for f in kiss.pcap ax25.pcap; do
        cmp -s "$fixtures/$f" "again-pcap/$f" || check "text2pcap: $f made again" same different
    done
else
    echo "text2pcap is not installed: the pcap fixtures are not made again"
fi
if command -v tshark >/dev/null; then
    regenerated pcapng || check "tshark: fixture made" 0 1
    import_one pcapng-again again-pcapng/kiss.pcapng pass-20240310-095303.raw
    cmp -s out-pcapng/pass-20240310-095303.raw out-pcapng-again/pass-20240310-095303.raw ||
        check "tshark: kiss.pcapng made again imports alike" same different
else
    echo "tshark is not installed: the pcapng fixture is not made again"
fi
if command -v gr_satellites >/dev/null && command -v gen_packets >/dev/null; then
    regenerated grsat || check "gr-satellites: fixture made" 0 1
    # The times are those of the decoding; the frames must be the same.
    python3 - "$fixtures/gr-satellites.kss" again-grsat/gr-satellites.kss <<PY || check "gr-satellites: frames made again" same different
import sys
sys.path.insert(0, "$src/tests/e2e")
from network_exports import frames_of
sys.exit(0 if frames_of(open(sys.argv[1], "rb").read()) == frames_of(open(sys.argv[2], "rb").read()) else 1)
PY
else
    echo "gr-satellites or gen_packets is not installed: the gr-satellites fixture is not made again"
fi

[ $failures -eq 0 ] && echo "orbirx_import_fixtures: all passed"
exit $failures
