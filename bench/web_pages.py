#!/usr/bin/env python3
"""The station in a browser, measured: a pass of the sample capture sent frame by frame at
9600 bit/s from a local KISS server to `orbirx --batch --http`, watched by 0, 1 and 10
browsers that do what the live page does (the long poll of /status, answered when
something changed, asked again 250 ms after each answer; /screen.png fetched when its
version moves). Figures: frame arrival to a new picture seen by a browser, p50 and
p99 (the pictures come at most 4 times a second, so a quarter second is the floor); CPU
of orbirx and its orbiplot over the pass, orbirx's peak memory; the weight of the pages.

usage: bench/web_pages.py [BUILD_DIR]      (default build)"""
import json
import pathlib
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from proc_figures import children, cpu_seconds, free_port, kiss_frames, peak_kib

BAUD = 9600


def get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read()


def run(build, capture, browsers):
    work = pathlib.Path(tempfile.mkdtemp(prefix="bench-http-"))
    frames = kiss_frames(capture.read_bytes())
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    kiss_port = listener.getsockname()[1]
    http_port = free_port()
    sent = []

    def serve():
        client, _ = listener.accept()
        time.sleep(1.0)
        for frame in frames:
            client.sendall(frame)
            sent.append(time.monotonic())
            time.sleep(len(frame) * 10 / BAUD)
        time.sleep(1.0)
        client.close()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    rx = subprocess.Popen([str(build / "orbirx"), "--batch", "--once", "--gap", "2", "--http", str(http_port),
                           "--dir", str(work), f"tcp:127.0.0.1:{kiss_port}"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:{http_port}"
    for _ in range(100):
        try:
            get(url + "/status")
            break
        except OSError:
            time.sleep(0.05)
    seen, stop = [], threading.Event()

    def browser():
        version, stamp = -1, None
        while not stop.is_set():
            try:
                status = json.loads(get(url + ("/status" if stamp is None else f"/status?seen={stamp}"), timeout=30))
                stamp = status.get("stamp")
                if status.get("version", 0) != version:
                    version = status.get("version", 0)
                    get(url + "/screen.png")
                    seen.append((time.monotonic(), version))
            except (OSError, ValueError):
                stamp = None
            time.sleep(0.25)

    watchers = [threading.Thread(target=browser, daemon=True) for _ in range(browsers)]
    for w in watchers:
        w.start()
    weights = {}
    started = time.monotonic()
    runs = []  # orbiplot's runs, each counted from when it was first seen
    cpu = 0.0
    while rx.poll() is None and server.is_alive():
        runs += [c for c in children(rx.pid) if c not in runs]
        cpu = cpu_seconds(rx.pid) + sum(cpu_seconds(c) for c in runs)
        peak = peak_kib(rx.pid)
        # The pages' weight once a picture is there, halfway through the pass.
        if not weights and time.monotonic() - started > 4:
            for page in ("/", "/passes", "/screen.png"):
                try:
                    weights[page] = len(get(url + page, timeout=10))
                except OSError as error:
                    weights[page] = f"({error})"
        time.sleep(0.05)
    stop.set()
    rx.terminate()
    rx.wait()
    latencies = []
    for t in sent:
        later = [s for s, _ in seen if s >= t]
        if later:
            latencies.append((min(later) - t) * 1000)
    latencies.sort()
    pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] if latencies else float("nan")
    return pick(0.5), pick(0.99), cpu, peak, weights


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    capture = pathlib.Path(__file__).resolve().parent.parent / "examples" / "complete.raw"
    print(f"a pass of {capture.name} at {BAUD} bit/s to orbirx --http; browsers long-poll /status")
    print("browsers  frame->picture p50 ms  p99 ms  CPU s (orbirx+orbiplot)  peak KiB  page bytes (/, /passes, /screen.png)")
    for browsers in (0, 1, 10):
        p50, p99, cpu, peak, weights = run(build, capture, browsers)
        shown = (f"{p50:8.0f}  {p99:6.0f}") if browsers else "       -       -"
        print(f"{browsers:8d}  {shown}  {cpu:23.2f}  {peak:8d}  {weights.get('/', 0)}, {weights.get('/passes', 0)}, "
              f"{weights.get('/screen.png', 0)}")


if __name__ == "__main__":
    main()
