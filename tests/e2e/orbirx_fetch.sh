#!/usr/bin/env bash
# orbirx fetch end to end against the stand-in of the telemetry API
# (tests/e2e/telemetry_standin.py): pages by page= until a 404, by Link and by "next"
# each give the very pass files and summary that orbirx import gives for the same frames
# as one JSON file; a 429, a 500, a reset, a cut body, a half page and a slow answer cost
# nothing; a refused token and an absent server have their statuses; a second run asks
# only from what DIR holds and doubles nothing; a run cut off by a failing server is
# finished by the next; the token is in no file, log, argument list or output.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
source "$src/tests/e2e/common.bash"
rx="$bin/orbirx"
exports="$src/tests/e2e/network_exports.py"
standin="$src/tests/e2e/telemetry_standin.py"
export PATH="$bin:/usr/bin:/bin"
export PYTHONPATH="$src/tests/e2e"
unset ORBIRX_STATION ORBIRX_POSITION ORBIRX_NORAD ORBIRX_TELEMETRY_URL CREDENTIALS_DIRECTORY
token=tok-5f1c9e0d8b7a64
printf '%s\n' "$token" >token && chmod 600 token

# Three passes, heard by two and three stations, a third of the chunks missing at each.
orbisynth --seed 11 --spectrum 3 --blocks 0:2 --shuffle sent.raw
for start in 2024-03-10T09:53:03 2024-03-10T11:31:40 2024-03-11T08:02:10; do
    python3 "$exports" plan sent.raw $start 1000 "Station_22-KO04hr:0:every:3:0;W1AW/p:150:every:3:1;DL0ABC:300:every:3:2" json-lines:part.json
    cat part.json >>frames.json
done
mkdir ref && "$rx" import --dir ref frames.json >ref.out 2>ref.err
check "reference import" 0 $?

servers=()
# serve NAME ARGS...: a stand-in on a free port; its URL in $url.
serve() {
    local name=$1
    shift
    python3 "$standin" --frames frames.json --port-file "$name.port" --log "$name.log" --token "$token" "$@" &
    servers+=($!)
    for _ in $(seq 100); do [ -s "$name.port" ] && break; sleep 0.05; done
    url="http://127.0.0.1:$(cat "$name.port")/api/telemetry/"
}
trap 'kill "${servers[@]}" 2>/dev/null; rm -rf "$work"' EXIT

# same_as_reference DIR OUT LABEL: the pass files and summary lines of the reference import.
same_as_reference() {
    check "$3: pass files" "$(cd ref && ls)" "$(cd "$1" && ls)"
    for f in ref/*.raw; do cmp -s "$f" "$1/${f#ref/}" || check "$3: ${f#ref/}" same different; done
    check "$3: summary" "$(sort ref.out)" "$(sort "$2")"
}

for paging in page link next; do
    serve $paging --paging $paging --page-size 10
    "$rx" fetch --url "$url" --norad 43803 --token-file token --dir $paging >$paging.out 2>$paging.err
    check "$paging: status" 0 $?
    same_as_reference $paging $paging.out "$paging"
    # Each pass is imported once whole, while later pages still come.
    check "$paging: passes told as they came" "$(grep -c '^pass-' $paging.out)" 3
done
check "page=: counted until the 404" "GET" "$(grep -c 'page=' page.log >/dev/null && echo GET)"

# --- Faults of the server cost nothing ---
serve faults --paging next --page-size 10 --fault 429@2 --fault 500@4 --fault reset@6 --fault cut@8 --fault garbage@10 --fault slow@12
"$rx" fetch --url "$url" --norad 43803 --token-file token --dir faults --no-plot >faults.out 2>faults.err
check "faults: status" 0 $?
for f in ref/*.raw; do cmp -s "$f" "faults/${f#ref/}" || check "faults: ${f#ref/}" same different; done
for what in 'too many requests; asking again in 1 s' 'HTTP 500; asking again' 'the page is not whole JSON'; do
    grep -q "$what" faults.err || check "faults: told '$what'" told "$(cat faults.err)"
done

# --- A second run asks only from what DIR holds, and doubles nothing ---
: >next.log
url="http://127.0.0.1:$(cat next.port)/api/telemetry/"
"$rx" fetch --url "$url" --norad 43803 --token-file token --dir next >again.out 2>again.err
check "again: status" 0 $?
check "again: one request, from the margin on" 1 "$(grep -c 'start=' next.log)"
check "again: nothing new" "$(cd ref && ls)" "$(cd next && ls)"
check "again: nothing imported" "" "$(cat again.out)"

# --- A run cut off by a failing server; the next one finishes it ---
serve cutoff --paging next --page-size 10 --fault 500@9-30
"$rx" fetch --url "$url" --norad 43803 --token-file token --dir resumed --no-plot >cut.out 2>cut.err
check "cut off: status 8" 8 $?
grep -q "gave up after 5 tries" cut.err || check "cut off: said" "gave up" "$(cat cut.err)"
check "cut off: the pass already whole is imported" 1 "$(ls resumed/*.raw | wc -l)"
serve resume --paging next --page-size 10
"$rx" fetch --url "$url" --norad 43803 --token-file token --dir resumed --no-plot >resume.out 2>resume.err
check "resumed: status" 0 $?
check "resumed: every pass, none twice" "$(cd ref && ls *.raw)" "$(cd resumed && ls *.raw)"
for f in ref/*.raw; do cmp -s "$f" "resumed/${f#ref/}" || check "resumed: ${f#ref/}" same different; done
check "resumed: only the passes still missing" 2 "$(grep -c written resume.out)"

# --- A refused token, no server, an address that is not safe, a token on the command line ---
printf 'wrong\n' >bad-token && chmod 600 bad-token
"$rx" fetch --url "$url" --norad 43803 --token-file bad-token --dir refused >refused.out 2>refused.err
check "refused token: status" 9 $?
grep -q "the server refused the token (HTTP 401)" refused.err || check "refused token: said" said "$(cat refused.err)"
check "refused token: nothing imported" "" "$(ls refused)"
"$rx" fetch --url http://127.0.0.1:9/api/telemetry/ --norad 43803 --dir absent >absent.out 2>absent.err
check "no server: status" 8 $?
grep -q "http://127.0.0.1:9/api/telemetry/?satellite=43803.*gave up after 3 tries (is the server there?)" absent.err ||
    check "no server: the address named" named "$(cat absent.err)"
"$rx" fetch --url http://db.example.org/api/telemetry/ --norad 43803 --dir unsafe 2>unsafe.err
check "plain http elsewhere: status" 2 $?
"$rx" fetch --token "$token" --norad 43803 --dir unsafe 2>cmdline.err
check "--token: status" 2 $?
chmod 644 token
"$rx" fetch --url "$url" --norad 43803 --token-file token --dir open --no-plot >open.out 2>open.err
grep -q "warning: the token file token can be read by others (mode 0644): chmod 600 token" open.err ||
    check "readable token: warned" warned "$(cat open.err)"

# --- The service's credential: systemd's LoadCredential=orbirx-token:... ---
mkdir creds && cp token creds/orbirx-token
url="http://127.0.0.1:$(cat page.port)/api/telemetry/"
CREDENTIALS_DIRECTORY="$PWD/creds" "$rx" fetch --url "$url" --norad 43803 --dir credential --no-plot >cred.out 2>cred.err
check "credential: status" 0 $?
check "credential: every pass" "$(cd ref && ls *.raw)" "$(cd credential && ls *.raw)"

# --- The token is nowhere but in its file and the server's check ---
serve slow --paging next --page-size 10 --fault slow@1
"$rx" fetch --url "$url" --norad 43803 --token-file token --dir slow --no-plot >slow.out 2>slow.err &
pid=$!
sleep 0.5
args="$(tr '\0' ' ' </proc/$pid/cmdline 2>/dev/null) $(cat /proc/$pid/environ 2>/dev/null | tr '\0' ' ')"
wait $pid
check "slow answer: status" 0 $?
case "$args" in *"$token"*) check "token in the argument list or environment" absent present ;; esac
leaks="$(grep -rl --exclude=token --exclude=orbirx-token -- "$token" . 2>/dev/null)"
check "the token in no file, log or output" "" "$leaks"
exit $((failures > 0))
