#!/bin/sh
# The archive pages' weight and time: a DIR of COUNT passes (tests/e2e/archive_folder.py:
# all sixteen spectrum numbers, stations' shares every third pass) served by orbirx
# --http, for COUNTS="200 2000". For each: the first page of the table (its bytes, and
# the time of its first request, when DIR's index is made, and of a second, from the
# kept page), a second visit naming its ETag (304), a pass's page, a spectrum's page
# (every observation of a number merged) and `sxtool archive` writing the same first page.
#
#   bench/archive_pages.sh [BUILD_DIR]      (COUNTS="200 2000", WORK=BUILD_DIR/bench-archive-pages)
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=${WORK:-$build/bench-archive-pages}
py=/usr/bin/python3
rm -rf "$work" && mkdir -p "$work"
for count in ${COUNTS:-200 2000}; do
    dir=$work/dir-$count
    $py "$src/tests/e2e/archive_folder.py" "$dir" "$count"
    port=$($py "$src/tests/e2e/orbirx_helpers.py" free-port)
    url=http://127.0.0.1:$port
    "$build/orbirx" --batch --http "$port" --dir "$dir" "tcp:127.0.0.1:$($py "$src/tests/e2e/orbirx_helpers.py" free-port)" \
        </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do curl -s -o /dev/null "$url/status" && break; sleep 0.1; done
    first=$(curl -s -o "$work/page" -w '%{size_download} %{time_total}' "$url/passes")
    again=$(curl -s -o /dev/null -w '%{time_total}' "$url/passes")
    etag=$(curl -s -D - -o /dev/null "$url/passes" | tr -d '\r' | sed -n 's/^ETag: //Ip')
    revisit=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "If-None-Match: $etag" "$url/passes")
    pass=$(curl -s -o /dev/null -w '%{size_download} %{time_total}' "$url/pass/pass-20270101-000000.raw")
    spectrum=$(curl -s -o /dev/null -w '%{size_download} %{time_total}' "$url/spectrum/3")
    kill $pid
    wait $pid 2>/dev/null || true
    start=$(date +%s.%N)
    "$build/sxtool" archive --links=/ "$dir" - >/dev/null
    sxtool_s=$(echo "$(date +%s.%N) - $start" | bc)
    echo "$count passes: /passes $(echo "$first" | cut -d' ' -f1) bytes, first request $(echo "$first" | cut -d' ' -f2) s" \
        "(index made), again $again s, revisit $revisit s; /pass/NAME $pass; /spectrum/3 $spectrum; sxtool archive $sxtool_s s"
done
