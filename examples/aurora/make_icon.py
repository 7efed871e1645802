#!/usr/bin/env python3
"""Turns the text pixel map icon.txt into the icon file aurora.ico: the
32 x 32 map as a bitmap of 32 bits per pixel, the same halved to 16 x 16, and
enlarged eight times as a 256 x 256 PNG image. The same map gives the same
bytes.

    make_icon.py icon.txt aurora.ico
"""
import struct
import sys
import zlib

SIDE = 32


def read_map(path):
    colours, rows, in_pixels = {}, [], False
    for line in open(path, encoding="ascii"):
        line = line.rstrip("\n")
        if in_pixels:
            if len(line) != SIDE:
                sys.exit(f"{path}: pixel row of {len(line)} characters, {SIDE} expected: {line}")
            rows.append(line)
        elif line.startswith("colour "):
            _, char, rgb = line.split(" ")
            colours[char] = (int(rgb[0:2], 16), int(rgb[2:4], 16), int(rgb[4:6], 16))
        elif line == "pixels":
            in_pixels = True
    if len(rows) != SIDE:
        sys.exit(f"{path}: {len(rows)} pixel rows, {SIDE} expected")
    # Red, green, blue and alpha per pixel; "." is transparent.
    pixels = []
    for row in rows:
        for char in row:
            if char not in colours:
                sys.exit(f"{path}: pixel '{char}' has no colour line")
            pixels.append(colours[char] + ((0,) if char == "." else (255,)))
    return pixels


def halved(pixels, side):
    """Each 2 x 2 block as one pixel: the mean of its opaque pixels."""
    out = []
    for y in range(0, side, 2):
        for x in range(0, side, 2):
            block = [pixels[(y + dy) * side + x + dx] for dy in (0, 1) for dx in (0, 1)]
            opaque = [p for p in block if p[3]]
            if len(opaque) < 2:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(sum(p[i] for p in opaque) // len(opaque) for i in range(3)) + (255,))
    return out


def bitmap(pixels, side):
    """A device-independent bitmap as icons hold it: the header (its height
    counts the mask too), the rows bottom-up in blue, green, red, alpha, then
    the mask (1: transparent), each row padded to 4 bytes."""
    mask_stride = (side + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, side * side * 4 + mask_stride * side, 0, 0, 0, 0)
    colour, mask = b"", b""
    for y in reversed(range(side)):
        row = pixels[y * side:(y + 1) * side]
        colour += b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in row)
        bits = 0
        for x, p in enumerate(row):
            if p[3] == 0:
                bits |= 1 << (mask_stride * 8 - 1 - x)
        mask += bits.to_bytes(mask_stride, "big")
    return header + colour + mask


def png(pixels, side, scale):
    """A PNG image of the map enlarged scale times, in red, green, blue and alpha."""
    big = side * scale
    raw = b""
    for y in range(big):
        row = pixels[(y // scale) * side:(y // scale + 1) * side]
        raw += b"\0" + b"".join(bytes(row[x // scale]) for x in range(big))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", big, big, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py icon.txt aurora.ico")
    pixels = read_map(sys.argv[1])
    images = [(16, bitmap(halved(pixels, SIDE), 16)), (32, bitmap(pixels, SIDE)), (256, png(pixels, SIDE, 8))]
    # The directory, then the images in its order right behind it.
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, data in images:
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[2], "wb") as f:
        f.write(out)


main()
