#!/usr/bin/env python3
"""The recorder's own figures with browsers watching: does a browser slow the recording?

    bench/rx_browsers.py [BUILD_DIR]      (default build; PASSES=3, IDLE_SECONDS=10)

orbirx --view records passes from a local KISS-over-TCP server, its terminal a
pseudo-terminal of 100x40 that this script holds (so orbiplot draws the live terminal
mirror, as in bench/live_latency.py; orbiplot gets /b after `--`, so no save question
waits at the end of a pass). Each pass is the frames of examples/complete.raw, sent one
after the other paced at 9600 bit/s; orbirx's --gap 2 ends it, and after orbiplot's run
on it has ended the link stays quiet for IDLE_SECONDS before the next pass. Three set-ups:
no --http; --http with no browser; --http with 10 simulated browsers, each doing what the
live page does: the long poll of /status (?seen= the stamp of its last answer), then
/screen.png when the picture's version moved, and the next poll 250 ms after an answer.
The browsers run in a process of their own, so they never hold up this script's clock.

Figures of each set-up:
  frame -> terminal   p50 / p99 / max from the moment a frame's bytes are handed to the
                      socket (the clock is read just before) to the first bytes the
                      pseudo-terminal gives after it; a frame that changes nothing on the
                      screen (the header's second copy, a frame for another station)
                      draws nothing before the next frame is sent: it is counted apart
                      ("silent"), and the same frames are silent in every set-up when
                      nothing is slowed
  CPU in a pass       orbirx's threads, and its orbiplot run (a reaped child), from the
                      pass's first frame to the end of orbiplot's run on it, in CPU
                      seconds per minute of wall time (clock ticks), the mean of the passes
  CPU between passes  orbirx's threads over the quiet IDLE_SECONDS (no orbiplot then),
                      from the scheduler's nanosecond counts, CPU seconds per minute, the
                      mean of the gaps
  peak RSS            orbirx's VmHWM at the end
  bytes               every byte sent is in its pass's file (each pass compared whole)
  requests            what the browsers asked: /status answers and pictures fetched
"""
import http.client
import json
import os
import pathlib
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import threading
import time

from proc_figures import children, free_port, kiss_frames, peak_kib, percentile, ticks_cpu

BAUD = 9600
PASSES = int(os.environ.get("PASSES", "3"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "10"))
GAP_SECONDS = 2
BROWSERS = 10


def threads_cpu(pid):
    """The scheduler's count of every thread of `pid`, in seconds."""
    total = 0
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


class Terminal:
    """The pseudo-terminal orbirx draws on: every read kept with the moment it came."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
        self.outputs = []

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                now = time.monotonic()
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if data:
                    self.outputs.append(now)


def run(build, frames, watchers):
    work = pathlib.Path(tempfile.mkdtemp(prefix="bench-rx-browsers-"))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    kiss_port = listener.getsockname()[1]
    http_port = free_port()
    terminal = Terminal()
    args = [str(build / "orbirx"), "--view", "--gap", str(GAP_SECONDS), "--dir", str(work)]
    if watchers is not None:
        args += ["--http", str(http_port)]
    args += [f"tcp:127.0.0.1:{kiss_port}", "--", "/b"]

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", PATH=f"{build}:/usr/bin:/bin")
    env.pop("ORBIPLOT_PNG", None)
    rx = subprocess.Popen(args, stdin=terminal.slave, stdout=terminal.slave, stderr=terminal.slave, env=env,
                          preexec_fn=controlling_terminal, close_fds=True)
    os.close(terminal.slave)
    client = None
    listener.settimeout(10)
    accepted = []
    accepter = threading.Thread(target=lambda: accepted.append(listener.accept()[0]), daemon=True)
    accepter.start()
    while accepter.is_alive():
        terminal.read_for(0.05)
    client = accepted[0]
    browsers = None
    if watchers:
        url = f"http://127.0.0.1:{http_port}"
        for _ in range(100):
            try:
                connection = http.client.HTTPConnection("127.0.0.1", http_port, timeout=2)
                connection.request("GET", "/status")
                connection.getresponse().read()
                break
            except OSError:
                time.sleep(0.05)
        browsers = subprocess.Popen([sys.executable, __file__, "--browsers", str(watchers), url],
                                    stdout=subprocess.PIPE, text=True)
    terminal.read_for(1.0)

    slots = []  # (t0, end of the frame's slot)
    sent_per_pass = []
    pass_cpu, idle_cpu = [], []
    for _ in range(PASSES):
        sent = bytearray()
        cpu_before, wall_before = ticks_cpu(rx.pid), time.monotonic()
        starts = []
        next_at = time.monotonic()
        for frame in frames:
            # The sender's clock: a frame goes out when its time comes, the pty is read meanwhile.
            while True:
                left = next_at - time.monotonic()
                if left <= 0:
                    break
                terminal.read_for(min(left, 0.005))
            starts.append(time.monotonic())
            client.sendall(frame)
            sent += frame
            next_at += len(frame) * 10 / BAUD
        for k, t0 in enumerate(starts):
            slots.append((t0, starts[k + 1] if k + 1 < len(starts) else t0 + 0.5))
        sent_per_pass.append(bytes(sent))
        # The pass ends after the gap; then orbiplot's run on it.
        terminal.read_for(GAP_SECONDS)
        deadline = time.monotonic() + 30
        while children(rx.pid) and time.monotonic() < deadline:
            terminal.read_for(0.05)
        own, reaped = ticks_cpu(rx.pid)
        minutes = (time.monotonic() - wall_before) / 60
        pass_cpu.append(((own - cpu_before[0]) / minutes, (reaped - cpu_before[1]) / minutes))
        terminal.read_for(0.5)
        before, start = threads_cpu(rx.pid), time.monotonic()
        terminal.read_for(IDLE_SECONDS)
        idle_cpu.append((threads_cpu(rx.pid) - before) / (time.monotonic() - start) * 60)
    peak = peak_kib(rx.pid)
    requests = ""
    if browsers:
        browsers.send_signal(signal.SIGTERM)
        requests = browsers.communicate(timeout=30)[0].strip()
    rx.send_signal(signal.SIGTERM)
    while rx.poll() is None:
        terminal.read_for(0.05)
    client.close()
    listener.close()
    os.close(terminal.master)

    latencies, silent = [], 0
    outputs = terminal.outputs
    at = 0
    for t0, end in slots:
        while at < len(outputs) and outputs[at] < t0:
            at += 1
        if at < len(outputs) and outputs[at] < end:
            latencies.append((outputs[at] - t0) * 1000)
        else:
            silent += 1
    recorded = sorted(work.glob("pass-*.raw"))
    same = len(recorded) == len(sent_per_pass) and all(
        f.read_bytes() == s for f, s in zip(recorded, sent_per_pass))
    for f in work.iterdir():
        f.unlink()
    work.rmdir()
    return {"p50": percentile(latencies, 50), "p99": percentile(latencies, 99), "max": max(latencies or [0]),
            "frames": len(latencies), "silent": silent, "pass_cpu": pass_cpu, "idle_cpu": idle_cpu,
            "peak": peak, "bytes": "all recorded" if same else "MISSING BYTES", "requests": requests}


def browsers_main(count, url):
    """The simulated browsers: each the live page's loop, on a keep-alive connection."""
    host, port = url.split("//")[1].split(":")
    stop = threading.Event()
    counts = {"status": 0, "pictures": 0, "errors": 0}
    lock = threading.Lock()

    def browser():
        connection, stamp, shown = None, None, 0
        while not stop.is_set():
            try:
                if connection is None:
                    connection = http.client.HTTPConnection(host, int(port), timeout=30)
                connection.request("GET", "/status" if stamp is None else f"/status?seen={stamp}")
                status = json.loads(connection.getresponse().read())
                stamp = status["stamp"]
                with lock:
                    counts["status"] += 1
                if status["version"] > 0 and status["version"] != shown:
                    shown = status["version"]
                    connection.request("GET", f"/screen.png?v={shown}")
                    connection.getresponse().read()
                    with lock:
                        counts["pictures"] += 1
                stop.wait(0.25)
            except (OSError, ValueError, KeyError, http.client.HTTPException):
                with lock:
                    counts["errors"] += 1
                connection, stamp = None, None
                stop.wait(1.0)

    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threads = [threading.Thread(target=browser, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    while not stop.is_set():
        stop.wait(0.5)
    print(f"{counts['status']} answers of /status, {counts['pictures']} pictures, {counts['errors']} errors")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--browsers":
        browsers_main(int(sys.argv[2]), sys.argv[3])
        return
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    capture = pathlib.Path(__file__).resolve().parent.parent / "examples" / "complete.raw"
    frames = kiss_frames(capture.read_bytes())
    print(f"orbirx --view on a 100x40 pseudo-terminal: {PASSES} passes of {capture.name} ({len(frames)} frames) "
          f"at {BAUD} bit/s, --gap {GAP_SECONDS}, {IDLE_SECONDS:.0f} s quiet between passes")
    print("                  frame -> terminal, ms          CPU s/min in a pass            CPU s/min   orbirx")
    print("set-up            p50    p99    max  frames silent  orbirx + orbiplot = total      between     peak KiB  bytes")
    for name, watchers in (("no --http", None), ("--http, 0", 0), (f"--http, {BROWSERS}", BROWSERS)):
        r = run(build, frames, watchers)
        # Each figure the mean over the passes (the gaps).
        own = sum(c[0] for c in r["pass_cpu"]) / len(r["pass_cpu"])
        plot = sum(c[1] for c in r["pass_cpu"]) / len(r["pass_cpu"])
        idle = sum(r["idle_cpu"]) / len(r["idle_cpu"])
        print(f"{name:16s} {r['p50']:5.2f} {r['p99']:6.2f} {r['max']:6.2f}  {r['frames']:6d} {r['silent']:6d}"
              f"  {own:6.2f} + {plot:8.2f} = {own + plot:5.2f}      {idle:8.5f}    {r['peak']:8d}  {r['bytes']}")
        if r["requests"]:
            print(f"{'':17s}the browsers: {r['requests']}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
