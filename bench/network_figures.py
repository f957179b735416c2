#!/usr/bin/env python3
"""orbirx and the network's telemetry server, against the stand-in of its API
(tests/e2e/telemetry_standin.py) on a loopback port:

    bench/network_figures.py [BUILD]     (default build; FRAMES=1000000, POSTS=300, LATENCY_FRAMES=400)

fetch   a synthesized history of FRAMES frames from five observers (bench/import.sh's
        passes), fetched with `orbirx fetch --no-plot` in pages of 25 and of 1000, against
        `orbirx import --no-plot` of the same frames as one JSON file (one object a line);
        wall time and peak memory of orbirx (/usr/bin/time), the same pass files checked.
        The stand-in is Python: at pages of 25 its time is most of the figure.
submit  POSTS frames of a recorded pass posted by `orbirx submit` (rate bound 20 a second).
latency frame to terminal: orbirx --view in a pseudo-terminal, bench/live_latency.py's chunk
        frames sent one at a time by a KISS-over-TCP server, each after the last redraw;
        from its last byte sent to the first bytes of the terminal's redraw, p50 and p99,
        without --submit and with --submit to a server that is down. Then frame to pass
        file: frames of 150 bytes every 20 ms, from the last byte sent to the pass file
        holding it (polled every 0.2 ms), without --submit, with the server down and with
        one that answers after 2 s.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from proc_figures import percentile  # noqa: E402
from kiss_frames import data_frame  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rx = os.path.join(build, "orbirx")
synth = os.path.join(build, "orbisynth")
standin = os.path.join(here, "..", "tests", "e2e", "telemetry_standin.py")
exports = os.path.join(here, "..", "tests", "e2e", "network_exports.py")
FRAMES = int(os.environ.get("FRAMES", "1000000"))
POSTS = int(os.environ.get("POSTS", "300"))
LATENCY_FRAMES = int(os.environ.get("LATENCY_FRAMES", "400"))
env = dict(os.environ)
for k in ("ORBIRX_STATION", "ORBIRX_POSITION", "ORBIRX_NORAD", "ORBIRX_TELEMETRY_URL", "CREDENTIALS_DIRECTORY"):
    env.pop(k, None)


def serve(work, name, *args):
    port_file = os.path.join(work, name + ".port")
    p = subprocess.Popen([sys.executable, standin, "--port-file", port_file] + list(args), cwd=work)
    for _ in range(1200):
        if os.path.exists(port_file):
            break
        time.sleep(0.05)
    return p, "http://127.0.0.1:%s/api/telemetry/" % open(port_file).read()


def timed(name, work, command):
    out = os.path.join(work, name + ".time")
    subprocess.run(["sync"])
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", out] + command, cwd=work, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (name, done.stderr.decode()[-500:]))
    seconds, kb = open(out).read().split()
    return float(seconds), int(kb) // 1024


def fetch_figures(work):
    for seed in (1, 2, 3, 4):
        subprocess.run([synth, "--seed", str(seed), "--spectrum", str(seed), "--blocks", "0:4", "--shuffle",
                        "--other", str(seed + 5), os.path.join(work, "pass%d.raw" % seed)], check=True)
    subprocess.run([sys.executable, exports, "bench", "export.csv", str(FRAMES), "5", "pass1.raw", "pass2.raw",
                    "pass3.raw", "pass4.raw"], cwd=work, check=True)
    with open(os.path.join(work, "export.csv")) as f, open(os.path.join(work, "frames.json"), "w") as out:
        for line in f:
            t, frame, _, observer = line.rstrip("\n").split("|")
            out.write(json.dumps({"timestamp": t.replace(" ", "T") + "Z", "frame": frame, "observer": observer}) + "\n")
    lines = sum(1 for _ in open(os.path.join(work, "frames.json")))
    seconds, mb = timed("import", work, [rx, "import", "--no-plot", "--dir", "imported", "frames.json"])
    print("fetch: %d frames (%.0f MB of JSON)" % (lines, os.path.getsize(os.path.join(work, "frames.json")) / 1e6))
    print("  orbirx import of one JSON file:  %7.2f s  %5d MB peak" % (seconds, mb))
    for size in (1000, 25):
        server, url = serve(work, "fetch%d" % size, "--frames", "frames.json", "--paging", "next", "--page-size", str(size))
        try:
            seconds, mb = timed("fetch", work, [rx, "fetch", "--url", url, "--norad", "1", "--no-plot", "--dir", "fetched%d" % size])
        finally:
            server.kill()
        same = subprocess.run(["diff", "-rq", "imported", "fetched%d" % size, "-x", ".orbirx-fetch-*"], cwd=work,
                              capture_output=True).returncode == 0
        print("  orbirx fetch, pages of %4d:     %7.2f s  %5d MB peak  (%d requests; pass files %s)"
              % (size, seconds, mb, (lines + size - 1) // size + 1, "the same" if same else "DIFFERENT"))


def submit_figures(work):
    subprocess.run([synth, "--seed", "9", "--spectrum", "3", "--blocks", "0:2", "one.raw"], cwd=work, check=True)
    passes = []
    for k in range(max(1, POSTS // 33)):
        passes.append("pass-20240310-%02d%02d03.raw" % (9 + k // 60, k % 60))
        with open(os.path.join(work, passes[-1]), "wb") as f:
            f.write(open(os.path.join(work, "one.raw"), "rb").read())
    server, url = serve(work, "submit", "--posts", os.path.join(work, "posts.txt"))
    try:
        begin = time.monotonic()
        subprocess.run([rx, "submit", "--url", url, "--dir", "queue", "--station", "BENCH", "--position", "52.5,13.4",
                        "--norad", "1"] + passes, cwd=work, env=env, check=True, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - begin
    finally:
        server.kill()
    posts = sum(1 for _ in open(os.path.join(work, "posts.txt")))
    print("submit: %d frames posted in %.2f s: %.1f a second (the bound is 20)" % (posts, seconds, posts / seconds))


def latency(work, label, extra):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    folder = tempfile.mkdtemp(dir=work)
    args = [rx, "--batch", "--gap", "5", "--once", "--dir", folder] + extra + ["tcp:127.0.0.1:%d" % port]
    p = subprocess.Popen(args, env=dict(env, ORBIRX_STATION="BENCH", ORBIRX_POSITION="52.5,13.4", ORBIRX_NORAD="1"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    conn, _ = listener.accept()
    sizes, delays = 0, []
    path = None
    for n in range(LATENCY_FRAMES):
        frame = data_frame(n % 16, bytes((n + k) % 251 for k in range(128)))
        sizes += len(frame)
        conn.sendall(frame)
        sent = time.perf_counter()
        while True:
            if path is None:
                names = [x for x in os.listdir(folder) if x.endswith(".raw")]
                path = os.path.join(folder, names[0]) if names else None
            if path and os.stat(path).st_size >= sizes:
                break
            time.sleep(0.0002)
        delays.append((time.perf_counter() - sent) * 1000)
        time.sleep(0.02)
    conn.close()
    p.wait(timeout=60)
    delays.sort()
    print("  %-34s p50 %.2f ms  p99 %.2f ms  max %.2f ms" % (label, percentile(delays, 50), percentile(delays, 99), delays[-1]))


def chunk_frame(n):
    """bench/live_latency.py's frames: each puts its chunk's line on rows where none was."""
    i, level = n % 16, 10 + 20 * ((n // 16) % 12)
    return data_frame(i, bytes(level + (k * 3) % 8 for k in range(128)))


TERMINAL_FRAMES = 180  # the chunk frames change the screen for 12 x 16 frames (bench/live_latency.py)


def terminal_latency(work, label, extra, frames=TERMINAL_FRAMES):
    """orbirx --view in a pseudo-terminal of 100x40: from a frame's last byte sent by the
    KISS server to the first bytes of the redraw the terminal receives after it."""
    import fcntl
    import pty
    import select
    import struct
    import termios
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    folder = tempfile.mkdtemp(dir=work)
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
    run_env = dict(env, TERM="xterm", LANG="C.UTF-8", ORBIRX_STATION="BENCH", ORBIRX_POSITION="52.5,13.4",
                   ORBIRX_NORAD="1")
    run_env.pop("ORBIPLOT_TERMINAL", None)
    p = subprocess.Popen([rx, "--view", "--gap", "3", "--once", "--dir", folder] + extra + ["tcp:127.0.0.1:%d" % port],
                         stdin=slave, stdout=slave, stderr=slave, env=run_env, start_new_session=True)
    os.close(slave)
    conn, _ = listener.accept()

    def output(timeout):
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            return b"", time.monotonic()
        now = time.monotonic()
        try:
            return os.read(master, 65536), now
        except OSError:
            return b"", now

    def drain(quiet=0.1):
        while output(quiet)[0]:
            pass

    delays, missing = [], 0
    for n in range(frames + 8):
        drain()
        conn.sendall(chunk_frame(n))
        sent = time.monotonic()
        data, when = output(2.0)
        if n >= 8:  # orbiplot's start and first screens are not the figure
            if data:
                delays.append((when - sent) * 1000)
            else:
                missing += 1
    conn.close()
    deadline = time.monotonic() + 30
    while p.poll() is None and time.monotonic() < deadline:
        output(0.05)
    if p.poll() is None:
        p.kill()
    os.close(master)
    delays.sort()
    print("  %-34s p50 %.2f ms  p99 %.2f ms  max %.2f ms  not shown %d"
          % (label, percentile(delays, 50), percentile(delays, 99), delays[-1], missing))


def latency_figures(work):
    print("latency: frame's last byte sent to orbiplot's redraw on the terminal (orbirx --view), %d frames" % TERMINAL_FRAMES)
    terminal_latency(work, "without --submit", [])
    terminal_latency(work, "--submit, server down", ["--submit", "http://127.0.0.1:9/api/telemetry/"])
    print("latency: frame's last byte sent to the pass file holding it, %d frames 20 ms apart" % LATENCY_FRAMES)
    latency(work, "without --submit", [])
    latency(work, "--submit, server down", ["--submit", "http://127.0.0.1:9/api/telemetry/"])
    server, url = serve(work, "slow", "--post-delay", "2")
    try:
        latency(work, "--submit, server answering in 2 s", ["--submit", url])
    finally:
        server.kill()


def main():
    with tempfile.TemporaryDirectory(prefix="orbirx-network-bench-") as work:
        wanted = sys.argv[2:] or ["fetch", "submit", "latency"]
        if "latency" in wanted:
            latency_figures(work)
        if "submit" in wanted:
            submit_figures(work)
        if "fetch" in wanted:
            fetch_figures(work)


if __name__ == "__main__":
    main()
