#!/usr/bin/env bash
# orbirx --http while it records a pass paced from a local KISS server: the live page's
# figures and picture change as chunks arrive, the last picture is orbiplot's snapshot of
# the finished pass byte for byte, and the figures come at the end; the archive lists the
# pass with its spectrum's picture. In headless Chromium (skipped, said so, without it):
# the live page shows the picture and the header, on a phone-sized window without
# horizontal scrolling, and so does the archive; on a desktop window the picture is shown
# at twice its size, and the screenshot holds orbiplot's snapshot, each pixel a 2x2
# block. The refusals (climbing, encoded slashes, links out of DIR, a FIFO, long
# requests, other methods), browsers that stop reading and fifty clients at once while
# the pass records: every byte is still recorded, and every client is answered or turned
# away within bounds. The long poll of /status: a request that has seen the newest change
# is held until the next (the pass's bytes), or between passes until its time is up;
# clients that hang up while held free their connections; SIGTERM ends orbirx at once
# with requests held. sxtool archive writes the same page for the folder.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
helpers="$src/tests/e2e/orbirx_helpers.py"
rx="$bin/orbirx"
export PATH="$bin:/usr/bin:/bin"
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 0; }

"$bin/orbisynth" --seed 31 --spectrum 5 --blocks 0:1 capture.raw
mkdir rec outside
echo secret > outside/secret
ln -s "$work/outside/secret" rec/pass-link.raw
mkfifo rec/pass-fifo.raw

python3 "$helpers" serve port sent capture.raw listen accept pace:100:250 close 2>server.err &
server=$!
for _ in $(seq 1 100); do [ -s port ] && break; sleep 0.1; done
http_port=$(python3 "$helpers" free-port)
url="http://127.0.0.1:$http_port"
"$rx" --batch --gap 2 --http "$http_port" --dir rec "tcp:127.0.0.1:$(cat port)" </dev/null >rx.out 2>rx.err &
rx_pid=$!
for _ in $(seq 1 100); do curl -s -o /dev/null "$url/status" && break; sleep 0.1; done

# Browsers that stop reading: requests sent, pipelined, and never an answer read.
python3 - "$http_port" <<'PY' &
import socket, sys, time
clients = []
for _ in range(4):
    s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(b'GET /screen.png HTTP/1.1\r\nHost: x\r\n\r\n' * 200)
    clients.append(s)
time.sleep(12)
PY
stalled=$!

stamp_of() { sed -n 's/^{"stamp":\([0-9]*\),.*/\1/p' "$1"; }

# A request that has seen the newest change is answered by the next: the pass's start or its bytes.
curl -s --max-time 2 "$url/status" > before
curl -s --max-time 10 "$url/status?seen=$(stamp_of before)" > after
[ -n "$(stamp_of after)" ] && [ "$(stamp_of after)" -gt "$(stamp_of before)" ] ||
    check "long poll: answered by the next change" "a newer stamp than $(stamp_of before)" "$(cat after)"

# The live figures while the pass records, five times a second.
: > statuses
for _ in $(seq 1 150); do
    curl -s --max-time 2 "$url/status" >> statuses
    grep -q '"recording":true' statuses && ! tail -1 statuses | grep -q '"recording":true' && break
    sleep 0.2
done
recording=$(grep '"recording":true' statuses | grep -v '"version":0,' | sed 's/.*"bytes":\([0-9]*\).*/\1/' | sort -un | wc -l)
[ "$recording" -ge 3 ] || check "live: the bytes grow while a picture is shown" "3 or more values" "$recording"
versions=$(grep -o '"version":[0-9]*' statuses | sort -u | wc -l)
[ "$versions" -ge 3 ] || check "live: the picture changes as chunks arrive" "3 or more versions" "$versions"
curl -s -o during.png "$url/screen.png"
check "live: the picture is a PNG" PNG "$(head -c 4 during.png | tail -c 3)"

# Fifty clients at once, while orbiplot finishes: each answered or refused within bounds.
start=$(date +%s)
for i in $(seq 1 50); do
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 20 "$url/status" > "client.$i" &
done
wait $(jobs -p | grep -v -e "^$rx_pid\$" -e "^$server\$" -e "^$stalled\$") 2>/dev/null
[ $(( $(date +%s) - start )) -le 25 ] || check "fifty clients: bounded in time" "25 s at most" "$(( $(date +%s) - start )) s"
answered=$(cat client.* | grep -c '^200$')
[ "$answered" -ge 16 ] || check "fifty clients: answered (16 at a time at least)" ">= 16" "$answered"

wait "$server"
for _ in $(seq 1 100); do
    curl -s "$url/status" > final
    grep -q '"recording":false' final && grep -q 'complete' final && break
    sleep 0.2
done
grep -q '"recording":false.*"ended":"20' final || check "live: the pass ended" ended "$(cat final)"
grep -q '"chunks":16,"slots":16,' final || check "live: the pass's chunks of its block range" '"chunks":16,"slots":16' "$(cat final)"
grep -q '"recording":true.*"chunks":[1-9][0-9]*,"slots":16,' statuses ||
    check "live: the chunks counted while the pass records" "chunks of 16" "$(grep -o '"chunks":[0-9]*,"slots":[0-9]*' statuses | sort -u | tr '\n' ' ')"

grep -Eq 'pass-[0-9-]*\.sx5: average +45\.68 +stddev = 22\.04 +percent complete = 100\.00' final ||
    check "live: the figures at the end" figures "$(cat final)"
pass=$(cd rec && ls pass-2*.raw)
cmp -s sent "rec/$pass" || check "every byte recorded with browsers that stop reading" same different

# The last picture is the snapshot orbiplot makes of the finished pass.
for _ in $(seq 1 50); do kill -0 "$(pgrep -P "$rx_pid" orbiplot 2>/dev/null || echo 0)" 2>/dev/null || break; sleep 0.1; done
curl -s -o last.png "$url/screen.png"

# Between passes nothing changes: a request that has seen the newest change is held (its
# time, 20 s, is cut short here), one that has seen another is answered at once. Clients
# that hang up while held leave no connection taken: held again afterwards, not refused.
curl -s --max-time 2 "$url/status" > idle
held_out=$(curl -s --max-time 2 "$url/status?seen=$(stamp_of idle)"; echo "status $?")
check "long poll: held between passes" "status 28" "$held_out"
curl -s --max-time 2 "$url/status?seen=$(($(stamp_of idle) + 1))" > other
check "long poll: another stamp answered at once" "$(stamp_of idle)" "$(stamp_of other)"
curl -s --max-time 2 "$url/status?seen=x$(stamp_of idle)" > bad
check "long poll: a stamp that is no number answered at once" "$(stamp_of idle)" "$(stamp_of bad)"
for i in $(seq 1 16); do curl -s -o /dev/null --max-time 1 "$url/status?seen=$(stamp_of idle)" & done
wait $(jobs -p | grep -v -e "^$rx_pid\$" -e "^$stalled\$") 2>/dev/null
sleep 0.5
held_out=$(curl -s --max-time 2 "$url/status?seen=$(stamp_of idle)"; echo "status $?")
check "long poll: clients that hung up while held free their connections" "status 28" "$held_out"
check "long poll: the page answered beside them" 200 "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$url/")"

mkdir again snapshot && cp "rec/$pass" again/ && (cd again && ORBIPLOT_PNG="$work/snapshot" orbiplot /b "$pass" >/dev/null </dev/null)
# The feed sends the compact form of the PNG (a palette), the snapshot file is RGB: the
# same pixels.
same_pixels() {
    [ "$(python3 "$e2e_dir/png_pixels.py" size "$1")" = "$(python3 "$e2e_dir/png_pixels.py" size "$2")" ] &&
        python3 "$e2e_dir/png_pixels.py" scaled "$1" 0 0 1 "$2" >/dev/null
}
same_pixels last.png "snapshot/$pass.png" || check "live: the last picture is orbiplot's snapshot" same different

# The archive: the pass in the table, a link to each file, the plot of completeness and no
# picture inside the page; spectrum 5.
curl -s "$url/passes" > passes.html
grep -q "href=\"/$pass\"" passes.html || check "archive: the pass linked" yes no
grep -q "href=\"/${pass%.raw}.sx5\"" passes.html || check "archive: the spectrum linked" yes no
grep -q '<svg' passes.html && ! grep -q 'data:image' passes.html || check "archive: the plot, no picture inside" yes no
grep -q "pass-link\|pass-fifo\|$work" passes.html && check "archive: no link, FIFO or path of DIR" none "$(grep -o 'pass-link\|pass-fifo' passes.html | head -1)"
curl -s "$url/spectrum/5" | grep -q "${pass%.raw}.sx5" || check "spectrum 5: its pass" yes no
curl -s -o spectrum.png "$url/${pass%.raw}.sx5.png"
sxtool png "rec/${pass%.raw}.sx5" direct.png
cmp -s spectrum.png direct.png || check "the spectrum's picture is sxtool png's" same different
curl -s "$url/$pass" | cmp -s - "rec/$pass" || check "the capture downloads" same different

# Refusals: method, request path, what DIR holds.
refused() {
    local want="$1"
    shift
    local got
    got=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 --path-as-is "$@")
    check "refused: $*" "$want" "$got"
}
refused 405 -X POST "$url/"
refused 405 -X POST --data-binary "@capture.raw" "$url/passes"
refused 405 -X DELETE "$url/$pass"
refused 405 -X OPTIONS "$url/passes"
refused 400 "$url/../outside/secret"
refused 400 "$url/%2e%2e/outside/secret"
refused 400 "$url/..%2foutside%2fsecret"
refused 400 "$url/$pass%2F"
refused 404 "$url/pass-link.raw"
refused 404 "$url/pass-fifo.raw"
refused 404 "$url/spectrum.log"
refused 404 "$url/$work/rec/$pass"
refused 414 "$url/$(head -c 300 /dev/zero | tr '\0' a)"
long=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 -H "X-Long: $(head -c 20000 /dev/zero | tr '\0' a)" "$url/")
[ "$long" != 200 ] || check "refused: a header of 20000 bytes" "not 200" "$long"
curl -sI "$url/" | grep -q '^HTTP/1.1 200' || check "HEAD of the live page" 200 "$(curl -sI "$url/" | head -1)"

# Only on the loopback unless told: another address of this machine does not answer.
other=$(hostname -I 2>/dev/null | awk '{print $1}')
if [ -n "$other" ] && [ "$other" != 127.0.0.1 ]; then
    curl -s -o /dev/null --max-time 2 "http://$other:$http_port/" && check "not served beyond the loopback" refused answered
fi

# In a real browser, when Debian's Chromium is there.
chromium=$(command -v chromium || true)
if [ -z "$chromium" ]; then
    echo "SKIP: chromium is not installed (apt-get install chromium): the browser checks are not run"
else
    mkdir live archive
    python3 "$e2e_dir/browser.py" "$chromium" live 390 844 "$url/" 2500 \
        'document.getElementById("state").textContent' \
        'document.getElementById("screen").naturalWidth > 0 && !document.getElementById("screen").hidden' \
        'document.documentElement.scrollWidth <= document.documentElement.clientWidth' \
        'document.getElementById("figures").textContent.includes("percent complete = 100.00")' > live.out
    check "browser: the live page says the pass ended" "\"the last pass, $pass, ended" "$(head -1 live.out | cut -c1-$((23 + ${#pass})))"
    check "browser: the live page, its picture, no horizontal scroll, the figures" "true true true" "$(sed -n 2,4p live.out | tr '\n' ' ' | sed 's/ $//')"
    [ -s live/shot.png ] || check "browser: a screenshot of the live page" yes no
    # On a phone and on a laptop's screen: no horizontal scroll, the picture whole in the
    # window, the figures in view (below or beside it), the chunks, and the batch run's
    # answer to the question its last screen shows.
    in_view='(() => { const w = innerWidth, h = innerHeight, i = document.getElementById("screen").getBoundingClientRect(),
                    f = document.getElementById("figures").getBoundingClientRect();
                    return [document.documentElement.scrollWidth <= document.documentElement.clientWidth,
                            i.width > 0 && i.right <= w && i.bottom <= h, f.bottom <= h && f.right <= w].join(" "); })()'
    # The phone's run has /dev/shm a read-only tmpfs of 16 KiB, as in a small container,
    # where a mount namespace can be made (root): the browser must not need it.
    small_shm=()
    if unshare -m sh -c 'mount -t tmpfs -o ro,size=16k tmpfs /dev/shm' 2>/dev/null; then
        small_shm=(unshare -m sh -c 'mount -t tmpfs -o ro,size=16k tmpfs /dev/shm && exec "$@"' sh)
    else
        echo "NOTE: no mount namespace here: the browser runs with this machine's /dev/shm"
    fi
    for size in 390x844 1366x768; do
        mkdir "fit-$size"
        shm=()
        [ "$size" = 390x844 ] && shm=("${small_shm[@]}")
        "${shm[@]}" python3 "$e2e_dir/browser.py" "$chromium" "fit-$size" "${size%x*}" "${size#*x}" "$url/" 2500 "$in_view" \
            'document.getElementById("chunks").textContent' \
            '!document.getElementById("answered").hidden' > "fit-$size.out"
        check "browser $size: no horizontal scroll, the picture whole, the figures in view" '"true true true"' "$(sed -n 1p "fit-$size.out")"
        check "browser $size: the chunks" '"chunks 16 of 16 (100 %)"' "$(sed -n 2p "fit-$size.out")"
        check "browser $size: the batch run's answer said" true "$(sed -n 3p "fit-$size.out")"
    done
    python3 "$e2e_dir/browser.py" "$chromium" archive 390 844 "$url/passes" 2000 \
        'document.querySelectorAll("svg polyline").length' \
        'document.documentElement.scrollWidth <= document.documentElement.clientWidth' > archive.out
    check "browser: the archive's plot, no horizontal scroll" "1 true" "$(tr '\n' ' ' < archive.out | sed 's/ $//')"
    # On a desktop window twice the picture's width the picture is shown at exactly twice
    # its size, and what the screen shows is orbiplot's own snapshot of the pass's end:
    # each 2x2 block of the screenshot the colour of the snapshot's pixel.
    read -r png_width png_height < <(python3 "$e2e_dir/png_pixels.py" size "snapshot/$pass.png")
    mkdir desktop
    python3 "$e2e_dir/browser.py" "$chromium" desktop $((2 * png_width)) $((2 * png_height + 400)) "$url/" 2500 \
        '(() => { const i = document.getElementById("screen"), r = i.getBoundingClientRect();
                  return [r.left, r.top, r.width, r.height, devicePixelRatio, i.naturalWidth, i.complete].join(" "); })()' \
        > desktop.out
    read -r left top width height ratio natural complete < <(tr -d '"' < desktop.out)
    check "browser: the picture at twice its size, whole, one device pixel a CSS pixel" \
        "$((2 * png_width)) $((2 * png_height)) 1 $png_width true" "$width $height $ratio $natural $complete"
    check "browser: the picture on whole pixels" "integers" \
        "$([[ "$left" =~ ^[0-9]+$ && "$top" =~ ^[0-9]+$ ]] && echo integers || echo "$left $top")"
    check "browser: the screenshot's picture is orbiplot's snapshot, each pixel a 2x2 block" same \
        "$(python3 "$e2e_dir/png_pixels.py" scaled desktop/shot.png "$left" "$top" 2 "snapshot/$pass.png" 2>&1)"
fi

# Requests held when orbirx is told to stop do not keep it.
for i in 1 2 3 4; do curl -s -o /dev/null --max-time 30 "$url/status?seen=$(stamp_of idle)" & done
sleep 0.5
start=$(date +%s%N)
kill -TERM "$rx_pid"
wait "$rx_pid"
check "orbirx: status after SIGTERM" 0 $?
[ $(( ($(date +%s%N) - start) / 1000000 )) -le 3000 ] ||
    check "orbirx: SIGTERM with requests held ends it at once" "3 s at most" "$(( ($(date +%s%N) - start) / 1000000 )) ms"
kill "$stalled" 2>/dev/null
wait $(jobs -p | grep -v -e "^$stalled\$") 2>/dev/null

# A pass nobody watches: orbirx takes no picture while it records (and orbiplot makes none
# after the first), yet a page opened after it gets the pass's last screen, orbiplot's
# snapshot.
mkdir unwatched
python3 "$helpers" serve port2 sent2 capture.raw listen accept pace:400:100 sleep:30000 2>server2.err &
server=$!
for _ in $(seq 1 100); do [ -s port2 ] && break; sleep 0.1; done
http_port=$(python3 "$helpers" free-port)
url="http://127.0.0.1:$http_port"
"$rx" --batch --gap 1 --http "$http_port" --dir unwatched "tcp:127.0.0.1:$(cat port2)" </dev/null >rx2.out 2>rx2.err &
rx_pid=$!
for _ in $(seq 1 200); do grep -q 'ended:' rx2.err && ! pgrep -P "$rx_pid" orbiplot >/dev/null && break; sleep 0.1; done
for _ in $(seq 1 50); do
    curl -s --max-time 2 "$url/status" > unwatched.json
    grep -q '"version":0,' unwatched.json || break
    sleep 0.1
done
curl -s -o unwatched.png "$url/screen.png"
unwatched_pass=$(cd unwatched && ls pass-2*.raw)
mkdir unwatched-again unwatched-snapshot && cp "unwatched/$unwatched_pass" unwatched-again/ &&
    (cd unwatched-again && ORBIPLOT_PNG="$work/unwatched-snapshot" orbiplot /b "$unwatched_pass" >/dev/null </dev/null)
same_pixels unwatched.png "unwatched-snapshot/$unwatched_pass.png" ||
    check "a pass nobody watched: the page opened after it shows its last screen" same different
kill -TERM "$rx_pid"
wait "$rx_pid"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null

# The same archive without the recorder.
sxtool archive rec archive.html
grep -q "href=\"$pass\"" archive.html && sxtool archive --pass="$pass" rec - | grep -q 'data:image/png;base64,' ||
    check "sxtool archive: the pass and its picture" yes no
sxtool archive --spectrum=5 rec - | grep -q "${pass%.raw}.sx5" || check "sxtool archive --spectrum=5" yes no
# Two passes: newest first, each with its own spectrum and side files, and their merge.
mkdir two
for p in pass-20261223-100000 pass-20261224-100000; do
    cp "rec/$pass" "two/$p.raw" && cp "rec/${pass%.raw}.sx5" "two/$p.sx5" && : > "two/$p.qx5"
done
touch -d '2026-12-23 10:00 UTC' two/pass-20261223-100000.*
touch -d '2026-12-24 10:00 UTC' two/pass-20261224-100000.*
sxtool archive two two/index.html
check "sxtool archive: newest first" "pass-20261224-100000.raw pass-20261223-100000.raw" \
    "$(grep -o '<a href="[^"]*">capture' two/index.html | sed 's/.*href="//; s/".*//' | tr '\n' ' ' | sed 's/ $//')"
check "sxtool archive: the side files linked" 2 "$(for p in pass-20261223-100000 pass-20261224-100000; do
    sxtool archive --pass=$p.raw two -; done | grep -c 'side files: <a href="pass-2026122[34]-100000.qx5"')"
check "sxtool archive: dates of the passes, each row opening its pass below" 2 \
    "$(grep -cE '<tr><td class="n"><a href="#pass-2026122[34]-100000">2026-12-2[34] 10:00:00</a>' two/index.html)"
check "sxtool archive: each row's pass below the table" 2 "$(grep -cE '<section id="pass-2026122[34]-100000">' two/index.html)"
sxtool archive --spectrum=5 two - | grep -q 'merged: ' || check "sxtool archive --spectrum=5: the merge" yes no
sxtool archive missing out.html 2>err
check "sxtool archive: a missing folder" 2 $?
grep -q "cannot read the folder missing" err || check "sxtool archive: the reason" yes "$(cat err)"
exit $((failures > 0))
