# Sourced after common.bash by the end-to-end scripts that drive a real terminal: without
# tmux the script ends here, skipped; otherwise a private tmux server (tmux_cmd, its own
# socket and no configuration), ended on exit before the scratch directory is removed,
# and helpers for its session e2e:
#   start_shell COLUMNS ROWS [NAME=VALUE...]  the session, a bare bash with the prompt
#                                             "e2e$ " and only these variables, waiting
#                                             at its prompt (the script ends if tmux does
#                                             not start; no prompt goes to fail)
#   pane                                      the pane's text as it is now
#   wait_for TEXT                             up to wait_tenths tenths of a second (20 s
#                                             unless the script sets it) for TEXT anywhere
#                                             on the pane; status 1 if it never came
#   show_failure TEXT                         prints FAIL: TEXT and the pane
#   fail TEXT                                 the same, and the script ends with status 1
if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 0
fi
tmux_cmd=(tmux -L "orbiplot-$(basename "$0" .sh)-$$" -f /dev/null)
tmux_cleanup() {
    "${tmux_cmd[@]}" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap tmux_cleanup EXIT
wait_tenths=200

pane() { "${tmux_cmd[@]}" capture-pane -p -t e2e; }
wait_for() {
    for _ in $(seq 1 "$wait_tenths"); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
show_failure() {
    echo "FAIL: $*"
    echo "--- pane ---"
    "${tmux_cmd[@]}" capture-pane -p -t e2e 2>/dev/null
}
fail() {
    show_failure "$@"
    exit 1
}
start_shell() {
    local columns=$1 rows=$2
    shift 2
    "${tmux_cmd[@]}" new-session -d -s e2e -x "$columns" -y "$rows" \
        "env -i PATH=/usr/bin:/bin HOME='$work' TERM=screen LANG=C.UTF-8 $* PS1='e2e\$ ' bash --norc --noprofile" ||
        { show_failure "tmux did not start"; exit 1; }
    wait_for 'e2e$' || fail "no shell prompt"
}
