#!/usr/bin/env python3
"""Draws the splash picture: 610 x 300, 24 bits per pixel, uncompressed BMP.

A plain design: a dark blue field, a lighter band, the product's name in block letters.
Run it to rebuild plugin/splash.bmp; the build uses the committed file.
"""
import struct
import sys

W, H = 610, 300

# 5 x 7 block letters, one string of five bits per row.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ':': ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    ' ': ["00000"] * 7,
}

BACK = (0x1E, 0x2A, 0x5A)   # RGB
BAND = (0x2E, 0x4A, 0x8C)
INK = (0xF2, 0xF2, 0xF2)
GOLD = (0xE8, 0xB8, 0x3A)


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def draw_text(px, text, x0, y0, scale, colour):
    for i, ch in enumerate(text):
        rows = FONT[ch]
        for r, bits in enumerate(rows):
            for c, bit in enumerate(bits):
                if bit == '1':
                    for dy in range(scale):
                        for dx in range(scale):
                            px[y0 + r * scale + dy][x0 + (i * 6 + c) * scale + dx] = colour


def centred(px, text, y0, scale, colour):
    draw_text(px, text, (W - text_width(text, scale)) // 2, y0, scale, colour)


def main(out):
    px = [[BACK] * W for _ in range(H)]
    for y in range(96, 204):
        px[y] = [BAND] * W
    for y in list(range(12, 16)) + list(range(H - 16, H - 12)):
        for x in range(12, W - 12):
            px[y][x] = GOLD
    centred(px, "VELDO TOOLS", 40, 5, INK)
    centred(px, "MIRANDEL", 115, 10, GOLD)
    centred(px, "TALVEN  2.1.0.2", 235, 3, INK)

    stride = (W * 3 + 3) & ~3
    image = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for (r, g, b) in px[y]:
            row += bytes((b, g, r))
        row += b"\0" * (stride - W * 3)
        image += row
    header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(image), 3780, 3780, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(image), 0, 0, 14 + len(header))
    with open(out, "wb") as f:
        f.write(file_header + header + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "splash.bmp")
