#!/usr/bin/env bash
# orbirx --http's archive over a DIR of 200 passes of all sixteen spectrum numbers, with
# stations' shares: the first page of the table is under 256 KB and answered within 2 s,
# holds 100 passes newest first with links to the next page, the plot and no picture
# inside it; every page, picture, CSV, FITS and file comes with an ETag and a second visit
# is answered 304; the FITS download passes fitsverify; the pass page shows the stations'
# shares. In headless Chromium (skipped, said so, without it): the table and a pass's page
# at 390x844 and 1366x768 without horizontal scrolling.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
export PATH="$bin:/usr/bin:/bin"
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 0; }

python3 "$e2e_dir/archive_folder.py" rec 200
http_port=$(python3 "$e2e_dir/orbirx_helpers.py" free-port)
url="http://127.0.0.1:$http_port"
# A source that refuses: orbirx tries it again now and then and serves meanwhile.
orbirx --batch --http "$http_port" --dir rec "tcp:127.0.0.1:$(python3 "$e2e_dir/orbirx_helpers.py" free-port)" </dev/null >rx.out 2>rx.err &
rx_pid=$!
trap 'kill $rx_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do curl -s -o /dev/null "$url/status" && break; sleep 0.1; done

read -r code size seconds < <(curl -s -o passes.html -w '%{http_code} %{size_download} %{time_total}\n' "$url/passes")
check "the table: answered" 200 "$code"
[ "$size" -lt 262144 ] || check "the table of 200 passes: under 256 KB" "< 262144" "$size"
awk -v s="$seconds" 'BEGIN { exit !(s < 2) }' || check "the table of 200 passes: within 2 s" "< 2" "$seconds"
check "the table: 100 passes" 100 "$(grep -c '^<tr><td class="n">' passes.html)"
check "the table: newest first" "pass-20270114-194000.raw" "$(grep -o 'href="/pass/[^"]*"' passes.html | head -1 | sed 's|.*/pass/||; s/"//')"
grep -q 'href="/passes?page=2"' passes.html || check "the table: the next page linked" yes no
grep -q '<svg' passes.html && ! grep -q 'data:image\|<script' passes.html || check "the table: a plot, no inlined picture, no script" yes no
curl -s "$url/passes?page=2" | grep -q 'pass-20270101-000000.raw' || check "page 2: the oldest pass" yes no

# A validator on everything, and 304 on a second visit.
for path in /passes /pass/pass-20270101-000000.raw /spectrum/10 /pass-20270101-000000.sx0.png \
    /pass-20270101-000000.sx0.csv /pass-20270101-000000.sx0.fits /merged/pass-20270101-000000.sx0.fits \
    /pass-20270101-000000.raw /pass-20270101-164000.sxa /pass-20270102-010000.sxf; do
    etag=$(curl -s -D - -o /dev/null "$url$path" | tr -d '\r' | sed -n 's/^ETag: //Ip')
    [ -n "$etag" ] || { check "$path: an ETag" yes no; continue; }
    check "$path: a second visit" 304 "$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "$url$path")"
done
if command -v fitsverify >/dev/null; then
    curl -s -o served.fits "$url/merged/pass-20270101-000000.sx0.fits"
    check "the served FITS: fitsverify" "Verification found 0 warning(s) and 0 error(s). ****" \
        "$(fitsverify served.fits | grep -o 'Verification found .*')"
fi
curl -s "$url/pass/pass-20270101-000000.raw" > pass.html
grep -q '+W1AW.sx0">W1AW</a></td>' pass.html && grep -q 'header sent by: W1AW' pass.html || check "the pass page: the stations' shares" yes no
grep -q 'loading="lazy"' pass.html || check "the pass page: its picture by reference" yes no

chromium=$(command -v chromium || true)
if [ -z "$chromium" ]; then
    echo "SKIP: chromium is not installed (apt-get install chromium): the browser checks are not run"
else
    for size in 390x844 1366x768; do
        for page in passes pass/pass-20270101-000000.raw; do
            shot="shot-${size}-${page//\//_}"
            mkdir "$shot"
            python3 "$e2e_dir/browser.py" "$chromium" "$shot" "${size%x*}" "${size#*x}" "$url/$page" 1500 \
                'document.documentElement.scrollWidth <= document.documentElement.clientWidth' \
                'document.querySelector("h1").getBoundingClientRect().bottom <= innerHeight' > "$shot.out"
            check "browser $size $page: no horizontal scroll, the heading in view" "true true" "$(tr '\n' ' ' < "$shot.out" | sed 's/ $//')"
            [ -s "$shot/shot.png" ] || check "browser $size $page: a screenshot" yes no
        done
    done
fi
kill $rx_pid 2>/dev/null
wait $rx_pid 2>/dev/null
exit $((failures > 0))
