#!/usr/bin/env python3
"""Frames as the network's stations and tools hand them out, written from KISS captures
(orbisynth's) for the import tests and the benchmark, in the documented layouts:

  network_exports.py plan CAPTURE START STEP_MS PLAN OUT...
      PLAN: semicolon-separated stations NAME:OFFSET_MS:KEEP, KEEP a set of frame numbers
      of the capture ("0-5,9", or "all", or "every:K:R" for the frames whose number % K
      is not R); each OUT is FORM:PATH with FORM one of csv, json-array, json-paged,
      json-lines, hex, hex-spaced, hex-untimed, frames, kiss. Station S's copy of frame i
      is received at START + i * STEP_MS + OFFSET_MS (START e.g. 2024-03-10T09:53:03).
  network_exports.py bench OUT.csv FRAMES OBSERVERS CAPTURE...
      a CSV export of about FRAMES lines, newest first: passes every 97 minutes, each a
      capture's frames sent four times over, heard by OBSERVERS stations two thirds each.
  network_exports.py bench-short OUT.csv FRAMES OBSERVERS PASSES CAPTURE...
      the same with about PASSES short passes (a satellite's years of passes that each
      station hears a few frames of): each pass a run of the captures' frames, 97 minutes
      after the one before.

Import it for frames_of() and the writers (PYTHONPATH=tests/e2e).
"""
import datetime
import json
import os
import random
import struct
import sys

FEND = 0xC0


def frames_of(capture):
    """The AX.25 frames of a KISS capture's data frames (command byte dropped, escapes undone)."""
    out, current = [], None
    for b in capture:
        if b == FEND:
            if current:
                out.append(bytes(current))
            current = bytearray()
        elif current is not None:
            current.append(b)
    frames = []
    for raw in out:
        body, i = bytearray(), 0
        while i < len(raw):
            if raw[i] == 0xDB and i + 1 < len(raw):
                body.append({0xDC: 0xC0, 0xDD: 0xDB}.get(raw[i + 1], raw[i + 1]))
                i += 2
            else:
                body.append(raw[i])
                i += 1
        if body and body[0] & 0x0F == 0:
            frames.append(bytes(body[1:]))
    return frames


def stamp(ms, sep=" ", seconds_only=True):
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=ms)
    text = t.strftime("%Y-%m-%d" + sep + "%H:%M:%S")
    return text if seconds_only else text + ".%03dZ" % (ms % 1000)


def kiss(command, body):
    body = bytes(body).replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")
    return b"\xc0" + bytes([command]) + body + b"\xc0"


def write_csv(path, records):
    """records: (time_ms, frame, observer); written newest first, as the database does."""
    with open(path, "w") as out:
        for ms, frame, observer in sorted(records, key=lambda r: r[0], reverse=True):
            out.write("%s|%s||%s\n" % (stamp(ms), frame.hex().upper(), observer))


def write_json(path, records, layout):
    objects = [{"sat_id": "XXXX-0000", "timestamp": stamp(ms, "T", False), "frame": frame.hex().upper(),
                "observer": observer, "app_source": "network"} for ms, frame, observer in records]
    with open(path, "w") as out:
        if layout == "array":
            json.dump(objects, out, indent=1)
        elif layout == "paged":
            json.dump({"count": len(objects), "next": None, "previous": None, "results": objects}, out)
        else:
            for o in objects:
                out.write(json.dumps(o) + "\n")


def write_hex(path, records, spaced, timed):
    with open(path, "w") as out:
        out.write("# frames of one pass\n")
        for ms, frame, _ in sorted(records, key=lambda r: r[0]):
            text = " ".join("%02x" % b for b in frame) if spaced else frame.hex()
            out.write((stamp(ms, "T", False) + " " if timed else "") + text + "\n")


def write_frames(folder, records):
    os.makedirs(folder, exist_ok=True)
    seen = {}
    for ms, frame, _ in sorted(records, key=lambda r: r[0]):
        name = "data_4242_" + stamp(ms, "T").replace(":", "-")
        n = seen.get(name, 0)
        seen[name] = n + 1
        with open(os.path.join(folder, "%s_%d" % (name, n)), "wb") as out:
            out.write(frame)


def write_kiss(path, records):
    """gr-satellites' KISS: a timestamp frame (command 09h, 8 bytes big-endian ms) before each."""
    with open(path, "wb") as out:
        for ms, frame, _ in sorted(records, key=lambda r: r[0]):
            out.write(kiss(0x09, struct.pack(">Q", ms)) + kiss(0x00, frame))


def keep_set(text, count):
    if text == "all":
        return set(range(count))
    if text.startswith("every:"):
        _, k, r = text.split(":")
        return {i for i in range(count) if i % int(k) != int(r)}
    keep = set()
    for part in filter(None, text.split(",")):
        a, _, b = part.partition("-")
        keep.update(range(int(a), int(b or a) + 1))
    return keep


def plan(capture, start, step_ms, stations, outputs):
    frames = frames_of(open(capture, "rb").read())
    t0 = int((datetime.datetime.fromisoformat(start) - datetime.datetime(1970, 1, 1)).total_seconds() * 1000)
    records = []
    for station in filter(None, stations.split(";")):
        name, offset, keep = station.split(":", 2)
        for i in sorted(keep_set(keep, len(frames))):
            records.append((t0 + i * int(step_ms) + int(offset), frames[i], name))
    for output in outputs:
        form, path = output.split(":", 1)
        if form == "csv":
            write_csv(path, records)
        elif form.startswith("json-"):
            write_json(path, records, form[5:])
        elif form.startswith("hex"):
            write_hex(path, records, form == "hex-spaced", form != "hex-untimed")
        elif form == "frames":
            write_frames(path, records)
        elif form == "kiss":
            write_kiss(path, records)
        else:
            sys.exit("unknown form " + form)


def bench(path, total, observers, captures):
    rng = random.Random(7)
    passes = [[f.hex().upper() for f in frames_of(open(c, "rb").read())] for c in captures]
    names = ["Station_%d-%s" % (10 + k, "KO04hr JO62qm FN31pr PM95vq IO91wm QF22lb".split()[k % 6]) for k in range(observers)]
    t = int((datetime.datetime(2022, 1, 1) - datetime.datetime(1970, 1, 1)).total_seconds() * 1000)
    lines, n = [], 0
    while n < total:
        hexes = passes[len(lines) % len(passes)]
        sent = t
        for _ in range(4):
            for h in hexes:
                sent += 700 + rng.randrange(600)
                for k, name in enumerate(names):
                    if rng.randrange(3):
                        ms = sent + k * 40 + rng.randrange(30)
                        lines.append("%s|%s||%s\n" % (stamp(ms), h, name))
                        n += 1
        t += 97 * 60 * 1000
    # Newest first; within a second the database's order is its own.
    lines.reverse()
    with open(path, "w") as out:
        out.writelines(lines)


def bench_short(path, total, observers, passes, captures):
    rng = random.Random(8)
    frames = [f.hex().upper() for c in captures for f in frames_of(open(c, "rb").read())]
    names = ["Station_%d-%s" % (10 + k, "KO04hr JO62qm FN31pr PM95vq IO91wm QF22lb".split()[k % 6]) for k in range(observers)]
    per_pass = max(1, round(total / passes / (observers * 2 / 3)))
    t = int((datetime.datetime(2020, 1, 1) - datetime.datetime(1970, 1, 1)).total_seconds() * 1000)
    lines, at = [], 0
    while len(lines) < total:
        sent = t
        for _ in range(per_pass):
            h = frames[at % len(frames)]
            at += 1
            sent += 700 + rng.randrange(600)
            for k, name in enumerate(names):
                if rng.randrange(3):
                    lines.append("%s|%s||%s\n" % (stamp(sent + k * 40 + rng.randrange(30)), h, name))
        t += 97 * 60 * 1000
    lines.reverse()
    with open(path, "w") as out:
        out.writelines(lines)


if __name__ == "__main__":
    if len(sys.argv) >= 6 and sys.argv[1] == "plan":
        plan(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:])
    elif len(sys.argv) >= 6 and sys.argv[1] == "bench":
        bench(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
    elif len(sys.argv) >= 7 and sys.argv[1] == "bench-short":
        bench_short(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:])
    else:
        sys.exit(__doc__)
