#!/usr/bin/env bash
# The package in a bare Debian 12: debootstrap's minbase of bookworm (made once, kept in
# BUILD_DIR/bookworm-base), copied afresh for each run, the .deb of `make package`
# installed into the copy with apt, which fetches what its Depends line names from the
# Debian mirror. There: each command's --help (and --version where the command takes
# it), the sample capture through orbiplot, sxtool info on its spectrum, orbisynth's
# capture recorded by orbirx (which finds orbiplot beside itself); then systemd
# installed, which makes the service user from sysusers.d, and systemd-analyze verify
# and security on the installed unit; last the package purged and installed again.
#
#   tests/package/bookworm_install.sh [BUILD_DIR]     (default build; DEBIAN_MIRROR)
#
# Skipped (status 0, with a message) when it cannot run here: not root, no debootstrap,
# or no Debian mirror within reach.
set -eu
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
skip() { echo "bookworm_install: SKIPPED: $*"; exit 0; }
fail() { echo "bookworm_install: FAIL: $*"; exit 1; }

[ "$(id -u)" = 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (make deps installs it)"
debs=("$build"/orbiplot_*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $build (make package), got: ${debs[*]}"
deb="${debs[0]}"

base="$build/bookworm-base"
if [ ! -f "$base/.made" ]; then
    rm -rf "$base" "$base.partial"
    echo "debootstrap --variant=minbase bookworm from $mirror into $base"
    debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$build/bookworm-debootstrap.log" 2>&1 ||
        { rm -rf "$base.partial"; skip "debootstrap failed, the mirror may be out of reach: $(tail -3 "$build/bookworm-debootstrap.log")"; }
    mv "$base.partial" "$base"
    touch "$base/.made"
fi

# The copy, its /proc, and the packages apt fetched in the last run (kept beside it).
root="$build/bookworm-test"
apt_cache="$build/bookworm-apt-archives"
cleanup() {
    mountpoint -q "$root/proc" 2>/dev/null && umount "$root/proc"
    if ! mountpoint -q "$root/proc" 2>/dev/null; then rm -rf "$root"; fi
}
trap cleanup EXIT
cleanup
[ ! -e "$root" ] || fail "$root is left from a run before and cannot be removed (is its /proc still mounted?)"
cp -a "$base" "$root"
mount -t proc proc "$root/proc" 2>/dev/null || echo "(no /proc in the chroot: mount refused)"
mkdir -p "$apt_cache"
cp "$apt_cache"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/"
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@" </dev/null
}

in_root apt-get update -q >"$root/tmp/update.log" 2>&1 ||
    skip "apt-get update in the chroot failed, the mirror may be out of reach: $(tail -3 "$root/tmp/update.log")"
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
    fail "apt-get install of the package failed:
$(tail -20 "$root/tmp/install.log")"
echo "installed $(basename "$deb") with: $(sed -n 's/^Unpacking \([^ ]*\) .*/\1/p' "$root/tmp/install.log" | tr '\n' ' ')"

# Each command's help, and its version where it takes --version. orbiplot keeps the
# DOS program's command line: it has no --help or --version, and its usage text comes
# with no argument at all (status 1).
out="$(in_root orbiplot 2>&1)" && fail "orbiplot without arguments exited 0"
grep -q "^usage: *orbiplot" <<<"$out" || fail "orbiplot shows no usage text: $out"
for command in orbirx sxtool orbisynth; do
    out="$(in_root "$command" --help 2>&1)" || fail "$command --help failed: $out"
    grep -qi "usage: *$command" <<<"$out" || fail "$command --help shows no usage text: $out"
    if version="$(in_root "$command" --version 2>&1)"; then
        package_version="$(dpkg-deb -f "$deb" Version)"
        grep -qF "${package_version%-*}" <<<"$version" || fail "$command --version does not show ${package_version%-*}: $version"
    else
        echo "note: $command does not take --version yet; its check is left out"
    fi
done

# The sample capture, as the demo runs it without a terminal, and its spectrum.
in_root sh -c 'mkdir /tmp/demo && cd /tmp/demo && cp /usr/share/doc/orbiplot/examples/complete.raw . &&
               orbiplot /b /l ./complete.raw >out.txt 2>err.txt' || fail "orbiplot on the sample failed: $(cat "$root/tmp/demo/err.txt")"
[ -s "$root/tmp/demo/err.txt" ] && fail "orbiplot wrote on standard error: $(cat "$root/tmp/demo/err.txt")"
[ -f "$root/tmp/demo/complete.sx3" ] || fail "no spectrum file: $(ls "$root/tmp/demo")"
grep -q "percent complete = 100.00" "$root/tmp/demo/spectrum.log" || fail "log: $(cat "$root/tmp/demo/spectrum.log")"
info="$(in_root sxtool info /tmp/demo/complete.sx3 2>&1)" || fail "sxtool info failed: $info"
grep -q "percent complete = 100.00" <<<"$info" || fail "sxtool info: $info"

# orbisynth's capture recorded by orbirx from standard input, with orbiplot beside it.
in_root sh -c 'mkdir /tmp/rx && cd /tmp/rx && orbisynth --shuffle - | orbirx --once --dir /tmp/rx - -- /l >rx.out 2>rx.err' ||
    fail "orbisynth | orbirx failed: $(cat "$root/tmp/rx/rx.err")"
ls "$root"/tmp/rx/pass-*.sx3 >/dev/null 2>&1 || fail "orbirx's pass has no spectrum: $(cat "$root/tmp/rx/rx.err")"

# systemd installed after the package: its systemd-sysusers triggers the package,
# which makes the service's user; then the unit verified and rated.
in_root getent passwd orbirx >/dev/null && fail "a user orbirx before there is systemd-sysusers to make it"
in_root apt-get install -y -q --no-install-recommends systemd >"$root/tmp/systemd.log" 2>&1 ||
    fail "apt-get install systemd failed: $(tail -5 "$root/tmp/systemd.log")"
in_root getent passwd orbirx >/dev/null || fail "no user orbirx once systemd-sysusers is installed"
in_root id -nG orbirx | grep -qw dialout || fail "orbirx is not in dialout: $(in_root id orbirx)"
man=no
in_root sh -c 'command -v man' >/dev/null && man=yes
verify="$(in_root systemd-analyze verify --man=$man /usr/lib/systemd/system/orbirx@.service \
           /usr/lib/systemd/system/orbirx-fetch@.service /usr/lib/systemd/system/orbirx-fetch@.timer 2>&1)" ||
    fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify says: $verify"
security="$(in_root systemd-analyze security --offline=yes orbirx@local-kiss.service 2>&1)" ||
    fail "systemd-analyze security: $security"
grep "Overall exposure level" <<<"$security"

# The web pages from the unit's command line, as the shipped settings' comment shows them
# (ORBIRX_OPTIONS=--http PORT), run as the unit runs it, while orbirx waits for a source
# that is not there yet: the live page and the archive answer on the loopback, asked
# through bash's /dev/tcp (a minbase has no HTTP client).
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
exec_start="$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/orbirx@.service")"
ORBIRX_OPTIONS="--http $port" SOURCE=tcp:127.0.0.1:1 ORBIPLOT_OPTIONS=/l
line="${exec_start//%i/web}"
eval "set -- $line"
in_root mkdir -p /var/lib/orbirx/web
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin "$@" </dev/null >"$root/tmp/web.out" 2>&1 &
web_pid=$!
get() {
    in_root bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && printf 'GET %s HTTP/1.0\r\n\r\n' '$1' >&3 && cat <&3" 2>/dev/null
}
page=""
for _ in $(seq 1 50); do
    page="$(get /)" && [ -n "$page" ] && break
    sleep 0.1
done
kill_web() { kill -TERM "$web_pid" 2>/dev/null; wait "$web_pid" 2>/dev/null || true; }
grep -q "^HTTP/1.[01] 200" <<<"$page" && grep -q "orbirx: the pass live" <<<"$page" ||
    { kill_web; fail "the unit's orbirx --http $port does not serve the live page: $page $(cat "$root/tmp/web.out")"; }
archive="$(get /passes)"
grep -q "^HTTP/1.[01] 200" <<<"$archive" || { kill_web; fail "no archive page: $(head -3 <<<"$archive")"; }
kill_web
echo "the unit's orbirx --http serves the live page and the archive"
# Purged, the user removed by hand, and installed again where systemd is already there:
# the package's own configure step makes the user this time.
in_root dpkg --purge orbiplot >"$root/tmp/purge.log" 2>&1 || fail "dpkg --purge failed: $(cat "$root/tmp/purge.log")"
[ ! -e "$root/usr/bin/orbiplot" ] && [ ! -e "$root/etc/orbirx/local-kiss.conf" ] || fail "purge left files behind"
in_root userdel orbirx
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
    fail "apt-get install of the package beside systemd failed: $(tail -20 "$root/tmp/install.log")"
in_root id -nG orbirx | grep -qw dialout || fail "installed beside systemd, no user orbirx in dialout"

cp "$root"/var/cache/apt/archives/*.deb "$apt_cache/" 2>/dev/null || true
echo "bookworm_install: passed"
