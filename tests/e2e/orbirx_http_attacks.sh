#!/usr/bin/env bash
# orbirx --http against clients that try to hold the pages, while it records a pass paced
# from a local KISS server (tests/e2e/http_attacks.py): 20 connections sending their
# header a byte a second, 16 downloads of a 64 MiB file never read, 16 requests of 300
# query arguments, 800 connections that send nothing and 16 clients asking for archive
# pages without pause (each made by sxtool, while the pass changes DIR), each kind alone
# and then all at once. Meanwhile a new client's /, /status and /screen.png are each answered within a
# second; the requests of many arguments are answered; the slow headers and the silent
# connections are closed within the request time (10 s, docs/live.md); HTTP/1.1 without
# Host, or with two, is refused with 400 (HTTP/1.0 needs none); a half-open connection is
# answered when its request is whole and closed within the request time when not, and so
# is a request of more arguments than a request's memory holds; and every byte of the
# pass is recorded.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
helpers="$src/tests/e2e/orbirx_helpers.py"
export PATH="$bin:/usr/bin:/bin"
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 0; }

"$bin/orbisynth" --seed 31 --spectrum 5 --blocks 0:4 capture.raw
mkdir rec
truncate -s 64M rec/pass-20260101-000000.raw
# About 40 s of pass: longer than the attacks.
python3 "$helpers" serve port sent capture.raw listen accept pace:100:400 close 2>server.err &
server=$!
for _ in $(seq 1 100); do [ -s port ] && break; sleep 0.1; done
http_port=$(python3 "$helpers" free-port)
url="http://127.0.0.1:$http_port"
"$bin/orbirx" --batch --gap 2 --http "$http_port" --dir rec "tcp:127.0.0.1:$(cat port)" </dev/null >rx.out 2>rx.err &
rx_pid=$!
# A picture of orbiplot's screen first, for the probes of /screen.png.
for _ in $(seq 1 100); do curl -s --max-time 2 "$url/status" | grep -q '"version":[1-9]' && break; sleep 0.2; done

python3 "$e2e_dir/http_attacks.py" "$http_port" pass-20260101-000000.raw > attacks.out 2>attacks.err
for phase in slow-header download arguments idle archive all; do
    check "$phase: a new client answered within a second" "answered 9 of 9" \
        "$(sed -n "s/^$phase \(answered [0-9]* of [0-9]*\) .*/\1/p" attacks.out)"
done
check "many arguments: the requests answered" "arguments themselves answered 16 of 16" "$(grep '^arguments themselves' attacks.out)"
for kind in slow-header:20 idle:800; do
    line=$(grep "^cut ${kind%:*} " attacks.out)
    check "${kind%:*}: closed" "${kind#*:} of ${kind#*:}" "$(echo "$line" | sed 's/^cut [a-z-]* \([0-9]* of [0-9]*\) .*/\1/')"
    within=$(echo "$line" | sed 's/.* within //')
    awk -v t="$within" 'BEGIN { exit !(t >= 9.5 && t <= 11.5) }' ||
        check "${kind%:*}: closed at the request time" "10 s" "$within s"
done
check "HTTP/1.1 without Host" "no host 1.1: HTTP/1.1 400 Bad Request" "$(grep '^no host 1.1' attacks.out)"
check "HTTP/1.0 without Host" "no host 1.0: HTTP/1.1 200 OK" "$(grep '^no host 1.0' attacks.out)"
check "two Host fields" "two hosts: HTTP/1.1 400 Bad Request" "$(grep '^two hosts' attacks.out)"
check "half-open after a whole request: answered" "half-open whole: HTTP/1.1 200 OK" \
    "$(sed -n 's/^\(half-open whole: .*\) within .*/\1/p' attacks.out)"
for kind in "half-open cut" "2000 arguments"; do
    within=$(grep "^$kind: " attacks.out | sed 's/.* within //')
    awk -v t="$within" 'BEGIN { exit !(t != "" && t <= 11.5) }' ||
        check "$kind: closed within the request time" "at most 10 s" "$(grep "^$kind: " attacks.out)"
done
[ -s attacks.err ] && check "the attacks ran" "no error" "$(tail -3 attacks.err)"

wait "$server"
pass=$(cd rec && ls pass-*.raw | grep -v "^pass-20260101-000000.raw$" | head -1)
for _ in $(seq 1 100); do cmp -s sent "rec/$pass" && break; sleep 0.1; done
cmp -s sent "rec/$pass" || check "every byte recorded meanwhile" same "$(wc -c < "rec/$pass") of $(wc -c < sent) bytes"
kill -TERM "$rx_pid"
wait "$rx_pid"
check "orbirx: status after SIGTERM" 0 $?
exit $((failures > 0))
