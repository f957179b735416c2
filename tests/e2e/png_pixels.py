#!/usr/bin/env python3
"""The pixels of a PNG file with only the standard library (zlib and the five row
filters), for the end-to-end scripts.

  png_pixels.py size PNG
      prints WIDTH HEIGHT
  png_pixels.py scaled SHOT X Y SCALE PICTURE
      compares the rectangle of SHOT at (X, Y), SCALE times PICTURE's size, with PICTURE:
      each SCALE x SCALE block of it must be the colour of PICTURE's pixel. Prints "same",
      or the first block that differs, and how many do; exit status 0 or 1.

As a module: read_png(path) gives (width, height, rows), each row bytes of R, G, B.
Colour types: grey (0), RGB (2), palette (3), grey with alpha (4), RGBA (6); bit depth 8,
and 1, 2 or 4 for grey and palette; not interlaced. Alpha must be opaque (a screen or a
screenshot is): a pixel that is not is an error, as is any other form.
"""
import struct
import sys
import zlib


class PngError(Exception):
    pass


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, height, stride, bpp):
    """The rows of filtered scanlines `raw`, each `stride` bytes, `bpp` bytes a pixel."""
    rows, prev = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        if at + stride + 1 > len(raw):
            raise PngError(f"image data ends at row {y} of {height}")
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + (left + prev[i]) // 2) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                corner = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + paeth(left, prev[i], corner)) & 255
        elif kind != 0:
            raise PngError(f"row {y}: filter type {kind}")
        rows.append(line)
        prev = line
    return rows


def samples(line, depth, count):
    """The first `count` samples of a row packed `depth` bits each (1, 2 or 4)."""
    per_byte, mask = 8 // depth, (1 << depth) - 1
    return [(line[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & mask for i in range(count)]


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PngError(f"{path}: not a PNG file")
    at, idat, palette, header = 8, [], None, None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise PngError(f"{path}: chunk {kind!r} cut short")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body[:13])
        elif kind == b"PLTE":
            palette = [bytes(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise PngError(f"{path}: no IHDR chunk")
    width, height, depth, color, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(color)
    if channels is None:
        raise PngError(f"{path}: colour type {color}")
    if interlace:
        raise PngError(f"{path}: interlaced")
    if depth != 8 and not (color in (0, 3) and depth in (1, 2, 4)):
        raise PngError(f"{path}: bit depth {depth} with colour type {color}")
    if color == 3 and not palette:
        raise PngError(f"{path}: a palette image without PLTE")
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as error:
        raise PngError(f"{path}: image data: {error}")
    stride = (width * channels * depth + 7) // 8
    lines = unfilter(raw, height, stride, max(1, channels * depth // 8))
    rows = []
    for y, line in enumerate(lines):
        if color == 2:
            rows.append(bytes(line))
            continue
        if color in (4, 6):
            alpha = line[channels - 1::channels]
            if any(a != 255 for a in alpha):
                raise PngError(f"{path}: row {y} is not opaque")
            if color == 6:
                rgb = bytearray(width * 3)
                rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
                rows.append(bytes(rgb))
            else:
                rows.append(bytes(g for g in line[0::2] for _ in range(3)))
            continue
        values = list(line[:width]) if depth == 8 else samples(line, depth, width)
        if color == 0:
            scale = 255 // ((1 << depth) - 1)
            rows.append(bytes(v * scale for v in values for _ in range(3)))
        else:
            if max(values, default=0) >= len(palette):
                raise PngError(f"{path}: row {y}: an index past the palette")
            rows.append(b"".join(palette[v] for v in values))
    return width, height, rows


def compare_scaled(shot, x0, y0, scale, picture):
    """The first differing block of `shot` against `picture` scaled `scale` times at
    (x0, y0), and the number of such blocks: (None, 0) when every block is the same."""
    shot_width, shot_height, shot_rows = shot
    width, height, rows = picture
    if x0 < 0 or y0 < 0 or x0 + width * scale > shot_width or y0 + height * scale > shot_height:
        return (f"the rectangle {width * scale}x{height * scale} at ({x0},{y0}) is not inside the "
                f"{shot_width}x{shot_height} screenshot"), 1
    first, differing = None, 0
    for y in range(height):
        row = rows[y]
        for x in range(width):
            want = row[3 * x:3 * x + 3]
            for dy in range(scale):
                line = shot_rows[y0 + y * scale + dy]
                at = 3 * (x0 + x * scale)
                if line[at:at + 3 * scale] != want * scale:
                    got = next(line[at + 3 * k:at + 3 * k + 3] for k in range(scale)
                               if line[at + 3 * k:at + 3 * k + 3] != want)
                    if first is None:
                        first = f"pixel ({x},{y}) is #{want.hex()}, its block in the screenshot holds #{got.hex()}"
                    differing += 1
                    break
    return first, differing


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "size":
            width, height, _ = read_png(argv[2])
            print(width, height)
            return 0
        if len(argv) == 7 and argv[1] == "scaled":
            first, differing = compare_scaled(read_png(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]),
                                              read_png(argv[6]))
            print("same" if first is None else f"{first} ({differing} blocks differ)")
            return 0 if first is None else 1
    except (OSError, PngError, ValueError) as error:
        print(f"png_pixels.py: {error}", file=sys.stderr)
        return 2
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
