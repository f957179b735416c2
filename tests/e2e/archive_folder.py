#!/usr/bin/env python3
"""An archive folder of many passes, made byte by byte for the archive pages' tests and
benchmark (no orbiplot run for each).

  archive_folder.py DIR COUNT

COUNT passes, one every 100 minutes from 2027-01-01 00:00 UTC: pass-YYYYMMDD-HHMMSS.raw
(two timestamp frames: its start and five minutes later) and its spectrum file .sx<n>,
n running through all sixteen numbers, the header text naming the orbit (every fifth
pass without one), blocks 0 to 4, a share of the 64 chunks present; every third pass
has two stations' captures and spectrum files beside it (+W1AW, +Station_22)."""
import os
import struct
import sys
import time

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


def kiss_time(seconds):
    data = struct.pack('>BQ', 0x09, seconds * 1000)
    out = bytearray([FEND, data[0]])
    for b in data[1:]:
        out += bytes([FESC, TFEND]) if b == FEND else bytes([FESC, TFESC]) if b == FESC else bytes([b])
    return bytes(out + bytes([FEND]))


def spectrum(header, present, seed, blocks=4):
    text = header.encode()[:249]
    head = bytearray((text.ljust(251, b'\0') if header else b'\x01' * 251) + b'\0')
    map_bytes = bytearray(2 * blocks)
    samples = bytearray(2048 * blocks)
    for slot in present:
        map_bytes[slot // 8] |= 1 << (slot % 8)
        for i in range(128):
            samples[slot * 128 + i] = (slot * 7 + i * 3 + seed * 11) % 200 + 20
    complete = round(100 * len(present) / (16 * blocks))
    head[249:256] = b'\r\n\0\x1a' + bytes([100, 30, complete])
    head += bytes([0, blocks])
    return bytes(head + map_bytes + samples)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    base = 1798761600  # 2027-01-01 00:00:00 UTC
    for i in range(count):
        start = base + i * 6000
        stem = os.path.join(folder, 'pass-' + time.strftime('%Y%m%d-%H%M%S', time.gmtime(start)))
        number = '0123456789abcdef'[i % 16]
        header = '' if i % 5 == 4 else 'Spectrum %d  blocks 0-4  orbit %d  exposure 12 s' % (i % 16, 1000 + i)
        present = list(range((i * 7) % 64 + 1))
        with open(stem + '.raw', 'wb') as f:
            f.write(kiss_time(start) + kiss_time(start + 300))
        with open(stem + '.sx' + number, 'wb') as f:
            f.write(spectrum(header, present, i))
        if i % 3 == 0:
            for station, part in (('W1AW', present[: len(present) // 2 + 1]), ('Station_22', present[len(present) // 3:])):
                with open(stem + '+' + station + '.raw', 'wb') as f:
                    f.write(kiss_time(start))
                with open(stem + '+' + station + '.sx' + number, 'wb') as f:
                    f.write(spectrum(header if station == 'W1AW' else '', part, i))


if __name__ == '__main__':
    main()
