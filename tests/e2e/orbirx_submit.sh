#!/usr/bin/env bash
# orbirx --submit and orbirx submit end to end against the stand-in's SiDS receiver
# (tests/e2e/telemetry_standin.py): every frame posted once, in order, in the SiDS form;
# the pass file the same bytes as without --submit; an outage during a live pass, a
# restart with frames queued and a kill -9 while posting lose nothing and repeat at most
# the one post under way; the summary and the live page count what was submitted and
# what waits; recorded passes submitted afterwards, each once.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
standin="$src/tests/e2e/telemetry_standin.py"
export PATH="$bin:/usr/bin:/bin"
export PYTHONPATH="$src/tests/e2e"
unset ORBIRX_TELEMETRY_URL CREDENTIALS_DIRECTORY
export ORBIRX_STATION=DL0ABC-JO62 ORBIRX_POSITION=52.52,-13.4 ORBIRX_NORAD=43803

orbisynth --seed 11 --spectrum 3 --blocks 0:2 --shuffle sent.raw
frames_hex() {
    python3 -c "import sys, network_exports as n; print('\n'.join(f.hex().upper() for f in n.frames_of(open(sys.argv[1], 'rb').read())))" "$1"
}
frames_hex sent.raw >sent.hex
count=$(wc -l <sent.hex)
posted_frames() { sed -n 's/.*&frame=\([0-9A-F]*\)&.*/\1/p' "$1"; }

servers=()
serve() {
    local name=$1
    shift
    python3 "$standin" --port-file "$name.port" --log "$name.log" --posts "$name.posts" --down-flag "$name.down" "$@" &
    servers+=($!)
    for _ in $(seq 100); do [ -s "$name.port" ] && break; sleep 0.05; done
    url="http://127.0.0.1:$(cat "$name.port")/api/telemetry/"
}
trap 'kill "${servers[@]}" 2>/dev/null; rm -rf "$work"' EXIT

# --- A live pass: every frame once, in order, the pass file as without --submit ---
serve live
(cat sent.raw; sleep 3) | "$rx" --batch --gap 1 --dir plain - >plain.out 2>plain.err
(cat sent.raw; sleep 3) | "$rx" --batch --gap 1 --dir live --submit "$url" - >live.out 2>live.err
check "live: status" 0 $?
check "live: the pass file as without --submit" "$(cat plain/*.raw | md5sum)" "$(cat live/*.raw | md5sum)"
check "live: every frame posted once, in order" "$(cat sent.hex)" "$(posted_frames live.posts)"
first="$(head -1 live.posts)"
case "$first" in
    noradID=43803\&source=DL0ABC-JO62\&timestamp=20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]%3A[0-5][0-9]%3A[0-5][0-9].[0-9][0-9][0-9]Z\&frame=*\&locator=longLat\&longitude=13.40W\&latitude=52.52N) ;;
    *) check "live: the SiDS form" "noradID=43803&source=...&latitude=52.52N" "$first" ;;
esac
grep -q "^pass-.*: written, $count frames from 1 station; spectrum 3 100.00 % complete; [0-9]* frames submitted, [0-9]* waiting$" live.out ||
    check "live: the summary counts submitted and waiting, and names the station" counted "$(cat live.out)"
grep -q "orbirx: $count frames submitted, 0 waiting in the queue" live.err || check "live: closing count" said "$(cat live.err)"
check "live: the queue emptied" "0" "$(stat -c %s live/.orbirx-submit.queue)"

# --- The server down during the pass, up later: nothing lost, nothing twice ---
serve outage
touch outage.down
( cat sent.raw; sleep 2; rm outage.down; sleep 6 ) | "$rx" --batch --gap 1 --dir outage --submit "$url" - >outage.out 2>outage.err
check "outage: every frame once, in order" "$(cat sent.hex)" "$(posted_frames outage.posts)"
grep -q "cannot submit: $url answered HTTP 503; the frames wait in the queue" outage.err || check "outage: said" said "$(cat outage.err)"

# --- A restart with frames queued ---
serve restart
touch restart.down
(cat sent.raw; sleep 2) | "$rx" --batch --gap 1 --dir restart --submit "$url" - >restart1.out 2>restart1.err
grep -q "orbirx: 0 frames submitted, $count waiting in the queue" restart1.err || check "restart: frames left waiting" waiting "$(cat restart1.err)"
rm restart.down
sleep 4 | "$rx" --batch --dir restart --submit "$url" - >restart2.out 2>restart2.err
check "restart: the queued frames sent once, in order" "$(cat sent.hex)" "$(posted_frames restart.posts)"

# --- kill -9 while posting: at most the post under way twice ---
serve slowpost --post-delay 0.1
mkfifo feed
"$rx" --batch --gap 1 --dir killed --submit "$url" - <feed >killed.out 2>killed.err &
victim=$!
exec 3>feed
cat sent.raw >&3
sleep 1.5
kill -KILL $victim
wait $victim 2>/dev/null
exec 3>&-
before=$(wc -l <slowpost.posts)
"$rx" submit --url "$url" --dir killed >resubmit.out 2>resubmit.err
check "kill -9: the rest submitted" 0 $?
check "kill -9: every frame, in order" "$(cat sent.hex)" "$(posted_frames slowpost.posts | uniq)"
dups=$(( $(wc -l <slowpost.posts) - count ))
[ "$dups" -le 1 ] || check "kill -9: at most one post repeated" "<= 1" "$dups (of $before before the kill)"

# --- orbirx submit of recorded passes: their times, each pass once ---
serve after
pass=$(cd plain && ls *.raw)
"$rx" submit --url "$url" --dir plain "plain/$pass" >after.out 2>after.err
check "submit: status" 0 $?
check "submit: every frame" "$(cat sent.hex)" "$(posted_frames after.posts)"
stamp=$(echo "$pass" | sed 's/pass-\(....\)\(..\)\(..\)-\(..\)\(..\)\(..\).raw/\1-\2-\3T\4%3A\5%3A\6.000Z/')
check "submit: the time of the pass's name" "$count" "$(grep -c "timestamp=$stamp" after.posts)"
"$rx" submit --url "$url" --dir plain "plain/$pass" >again.out 2>again.err
grep -q "was queued before: left out" again.err || check "submit: a pass queued once" "left out" "$(cat again.err)"
check "submit: nothing sent twice" "$count" "$(wc -l <after.posts)"
"$rx" submit --url http://127.0.0.1:9/api/telemetry/ --dir down "plain/$pass" >down.out 2>down.err
check "submit: no server, frames wait (status 8)" 8 $?
grep -q "$count waiting in the queue" down.err || check "submit: no server said" said "$(cat down.err)"
# A pass with timestamp frames (orbirx import's): each frame the time of its own.
python3 "$src/tests/e2e/network_exports.py" plan sent.raw 2024-03-10T09:53:03 1000 "A:250:all" json-lines:stamped.json
"$rx" import --no-plot --dir stamped stamped.json >/dev/null 2>&1
"$rx" submit --url "$url" --dir stamped stamped/pass-20240310-095303.raw >stamped.out 2>stamped.err
check "submit: the times of the timestamp frames" \
    "$(sed -n 's/.*"timestamp": *"\([^"]*\)".*/\1/p' stamped.json | sort)" \
    "$(tail -n $count after.posts | sed -n 's/.*&timestamp=\([^&]*\)&.*/\1/p' | sed 's/%3A/:/g' | sort)"

# --- The live page names the station and counts what was submitted and what waits ---
serve page
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cat sent.raw; sleep 4) | "$rx" --batch --gap 1 --dir paged --http "$port" --submit "$url" - >paged.out 2>paged.err &
recorder=$!
# The page is looked at until it counts every frame submitted, while the source is open.
sleep 2
for _ in 1 2 3 4 5 6 7 8; do
    status="$(curl -s "http://127.0.0.1:$port/status")"
    case "$status" in *'"waiting":0'*) break ;; esac
    sleep 0.25
done
wait $recorder
case "$status" in
    *'"station":"DL0ABC-JO62","submitting":true,"submitted":'"$count"',"waiting":0'*) ;;
    *) check "live page: station and counts" "\"station\":\"DL0ABC-JO62\",\"submitting\":true,\"submitted\":$count,\"waiting\":0" "$status" ;;
esac

env -u ORBIRX_POSITION "$rx" --submit "$url" - </dev/null 2>missing.err
check "--submit without a position: status 2" 2 $?
exit $((failures > 0))
