#!/usr/bin/env python3
"""Frame-to-screen latency of the live view, and the cost of waiting for a recorder.

    bench/live_latency.py [ORBIPLOT]      (default build/orbiplot; FRAMES=160 per mode)

This script is the recorder: it starts orbiplot /b on an empty pass file with
ORBIPLOT_RECORDING=FD:PATH, its standard output a pseudo-terminal of 100x40 (so the live
mirror is on), appends chunk frames to the file in pieces with a wake-up byte on the pipe
after each append, and reads the terminal. The latency of a frame runs from the moment its
last byte is appended (the clock is read just before that write; its wake-up follows at
once) to the moment the terminal receives the
redraw that shows its chunk (the first bytes the pseudo-terminal delivers after it; nothing
else redraws while the scan waits, and the chunks are all different, so each frame's chunk
changes the screen).

Modes:
  paced   a 9600 bit/s downlink: 150-byte frames one after the other, each cut into
          16-byte pieces 13 ms apart (1200 bytes/s), as a KISS-over-TCP server hands them
          on; a frame's redraw is the first output after its last piece (when the process
          was held up past the next frame, one redraw shows both, and counts for both).
  bursty  each frame appended whole, 0 to 100 ms (uniform) after the previous frame's
          redraw came: frames that arrive within the mirror's 50 ms redraw period of the
          last redraw wait for it, so this shows the rate limit's worst case.

CPU while waiting: user + system time of the orbiplot process (/proc/PID/stat) over an
idle wait at the end of the growing file, with the live view (pseudo-terminal) and
headless (standard output a file), and while bytes trickle in (one every 100 ms).
"""
import os
import pty
import random
import select
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from kiss_frames import data_frame  # the frames the end-to-end tests build too
from proc_figures import percentile

FRAMES = int(os.environ.get("FRAMES", "160"))
WAIT_SECONDS = float(os.environ.get("WAIT_SECONDS", "5"))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def chunk_frame(n):
    """The n-th data frame: the 16 chunks of the plotted part in turn, each pass at a
    height of its own (the plot draws over what it drew before), so every frame puts
    its chunk's line on rows where none was (12 passes). No header frame: its text on
    row 14 would hide the lines there."""
    i, level = n % 16, 10 + 20 * ((n // 16) % 12)
    return data_frame(i, bytes(level + (k * 3) % 8 for k in range(128)))


class Live:
    """orbiplot on a growing pass file, with the test as its recorder."""

    def __init__(self, orbiplot, directory, terminal=True):
        self.path = os.path.join(directory, "pass.raw")
        self.file = open(self.path, "wb", buffering=0)
        read_end, self.wake = os.pipe()
        os.set_inheritable(read_end, True)
        # Relative: a name beginning with / would be taken for an option.
        env = dict(os.environ, ORBIPLOT_RECORDING="%d:pass.raw" % read_end,
                   TERM="xterm", LANG="C.UTF-8")
        env.pop("ORBIPLOT_PNG", None)
        if terminal:
            self.master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
            out = slave
        else:
            self.master, slave = None, None
            out = open(os.devnull, "wb")
        self.process = subprocess.Popen([orbiplot, "/b", "pass.raw"], stdin=subprocess.DEVNULL if not terminal else slave,
                                        stdout=out, stderr=out, env=env, pass_fds=(read_end,), cwd=directory,
                                        start_new_session=True)
        os.close(read_end)
        if slave is not None:
            os.close(slave)
        self.written = 0

    def append(self, data):
        self.file.write(data)
        self.written += len(data)
        try:
            os.write(self.wake, b"x")
        except BlockingIOError:
            pass

    def output(self, timeout):
        """Bytes the terminal received within `timeout` seconds (b"" if none) and when."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b"", time.monotonic()
        now = time.monotonic()
        try:
            return os.read(self.master, 65536), now
        except OSError:
            return b"", now

    def drain(self, quiet=0.02):
        while self.output(quiet)[0]:
            pass

    def cpu_seconds(self):
        # The scheduler's count in nanoseconds where there is one, else utime + stime.
        try:
            return int(open("/proc/%d/schedstat" % self.process.pid).read().split()[0]) / 1e9
        except (OSError, ValueError, IndexError):
            fields = open("/proc/%d/stat" % self.process.pid).read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def finish(self):
        os.close(self.wake)
        deadline = time.monotonic() + 20
        while self.process.poll() is None and time.monotonic() < deadline:
            if self.master is not None:
                self.output(0.05)
            else:
                time.sleep(0.05)
        if self.process.poll() is None:
            self.process.kill()
            raise SystemExit("orbiplot did not end at the end of the recording")
        if self.master is not None:
            os.close(self.master)


def report(name, latencies, missing):
    ms = [v * 1000 for v in latencies]
    print("%-7s frames %4d  p50 %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  max %6.2f ms  not shown %s"
          % (name, len(ms), percentile(ms, 50), percentile(ms, 90), percentile(ms, 99), max(ms), missing or "none"))


def paced(orbiplot, directory):
    live = Live(orbiplot, directory)
    time.sleep(0.3)
    live.drain(0.3)
    ends = []
    outputs = []

    def send():
        next_at = time.monotonic()
        for n in range(FRAMES):
            data = chunk_frame(n)
            for at in range(0, len(data), 16):
                next_at += 16 / 1200
                delay = next_at - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                # Taken before the last piece goes out: orbiplot may draw before this
                # thread runs again.
                if at + 16 >= len(data):
                    ends.append(time.monotonic())
                live.append(data[at:at + 16])

    sender = threading.Thread(target=send)
    sender.start()
    while sender.is_alive():
        data, when = live.output(0.01)
        if data:
            outputs.append(when)
    sender.join()
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        data, when = live.output(0.01)
        if data:
            outputs.append(when)
    latencies, missing = [], []
    for k, t0 in enumerate(ends):
        shown = [t for t in outputs if t >= t0]
        if shown:
            latencies.append(shown[0] - t0)
        else:
            missing.append(k)
    report("paced", latencies, missing)
    return live


def bursty(orbiplot, directory):
    live = Live(orbiplot, directory)
    time.sleep(0.3)
    live.drain(0.3)
    rnd = random.Random(1)
    latencies, missing = [], []
    for n in range(FRAMES):
        time.sleep(rnd.uniform(0, 0.1))
        t0 = time.monotonic()
        live.append(chunk_frame(n))
        data, when = live.output(1.0)
        if not data:
            missing.append(n)
            continue
        latencies.append(when - t0)
        live.drain(0.005)
    report("bursty", latencies, missing)
    return live


def idle_cpu(live, name, trickle=False):
    if live.master is not None:
        live.drain(0.2)
    else:
        time.sleep(0.2)
    before, start = live.cpu_seconds(), time.monotonic()
    while time.monotonic() - start < WAIT_SECONDS:
        if trickle:
            live.append(b"\x55")
        if live.master is not None:
            live.output(0.1 if trickle else WAIT_SECONDS)
        else:
            time.sleep(0.1 if trickle else WAIT_SECONDS)
    used, spent = live.cpu_seconds() - before, time.monotonic() - start
    print("%-36s %5.1f s waited, %7.4f s CPU: %6.3f %% of a core" % (name, spent, used, 100 * used / spent))


def main():
    orbiplot = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/orbiplot")
    with tempfile.TemporaryDirectory() as directory:
        live = paced(orbiplot, directory)
        idle_cpu(live, "wait, live view (no bytes)")
        idle_cpu(live, "wait, live view (a byte per 100 ms)", trickle=True)
        live.finish()
    with tempfile.TemporaryDirectory() as directory:
        bursty(orbiplot, directory).finish()
    with tempfile.TemporaryDirectory() as directory:
        live = Live(orbiplot, directory, terminal=False)
        live.append(chunk_frame(0))
        idle_cpu(live, "wait, headless (no bytes)")
        idle_cpu(live, "wait, headless (a byte per 100 ms)", trickle=True)
        live.finish()


if __name__ == "__main__":
    main()
