"""What the benchmark scripts share: the frames of a KISS capture, the CPU and peak memory
of a process from /proc, percentiles, and a free loopback port."""
import os
import pathlib
import socket

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def kiss_frames(data):
    """The frames of a KISS capture, each from its opening FEND through its closing one."""
    frames, start = [], None
    for i, b in enumerate(data):
        if b == 0xC0:
            if start is not None and i - start > 1:
                frames.append(data[start:i + 1])
            start = i
    return frames


def ticks_cpu(pid):
    """utime + stime of all threads, and of the reaped children, in seconds."""
    fields = [int(f) for f in pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[11:15]]
    return (fields[0] + fields[1]) / CLOCK_TICKS, (fields[2] + fields[3]) / CLOCK_TICKS


def cpu_seconds(pid):
    """ticks_cpu's two together; 0 for a process that is gone."""
    try:
        return sum(ticks_cpu(pid))
    except OSError:
        return 0.0


def children(pid):
    """The running children of `pid`'s threads."""
    found = []
    for task in pathlib.Path(f"/proc/{pid}/task").glob("*/children"):
        try:
            found += [int(c) for c in task.read_text().split()]
        except OSError:
            pass
    return found


def peak_kib(pid):
    """VmHWM in KiB; 0 for a process that is gone."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))] if values else float("nan")


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port
