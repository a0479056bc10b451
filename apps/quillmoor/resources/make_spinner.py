#!/usr/bin/env python3
"""Writes images/spinner.gif: the busy animation, twelve rotating dots on the window colour."""
import math
import struct
import sys

SIZE = 60
FRAMES = 12
DOTS = 12
BACKGROUND = (0x28, 0x28, 0x28)
ACCENT = (0x7D, 0x94, 0xB0)
LEVELS = 32


def palette():
    colours = []
    for i in range(LEVELS):
        t = i / (LEVELS - 1)
        colours.append(tuple(round(b + (a - b) * t) for a, b in zip(ACCENT, BACKGROUND)))
    colours += [BACKGROUND] * (256 - len(colours))
    return colours


def frame(index):
    pixels = bytearray(SIZE * SIZE)
    centre = (SIZE - 1) / 2
    ring = SIZE * 0.36
    radius = SIZE * 0.075
    for d in range(DOTS):
        angle = 2 * math.pi * d / DOTS - math.pi / 2
        # The leading dot is brightest; the tail fades out behind it.
        age = (index - d) % DOTS
        strength = max(0.15, 1.0 - age / DOTS)
        cx = centre + ring * math.cos(angle)
        cy = centre + ring * math.sin(angle)
        for y in range(int(cy - radius - 2), int(cy + radius + 3)):
            for x in range(int(cx - radius - 2), int(cx + radius + 3)):
                coverage = min(1.0, max(0.0, radius + 0.5 - math.hypot(x - cx, y - cy)))
                level = round(coverage * strength * (LEVELS - 1))
                i = y * SIZE + x
                pixels[i] = max(pixels[i], level)
    return bytes(pixels)


def lzw(data, min_size=8):
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    size, next_code = min_size + 1, end + 1
    out, buffer, bits = bytearray(), 0, 0

    def emit(code):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += size
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8

    emit(clear)
    current = b""
    for value in data:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            size, next_code = min_size + 1, end + 1
        current = bytes([value])
    if current:
        emit(table[current])
    emit(end)
    if bits:
        out.append(buffer & 0xFF)
    return bytes(out)


def main(path):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF7, 0, 0)
    for colour in palette():
        out += bytes(colour)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for index in range(FRAMES):
        out += b"\x21\xF9\x04\x00" + struct.pack("<H", 7) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        out += b"\x08"
        data = lzw(frame(index))
        for start in range(0, len(data), 255):
            chunk = data[start:start + 255]
            out += bytes([len(chunk)]) + chunk
        out += b"\x00"
    out += b"\x3B"
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "images/spinner.gif")
