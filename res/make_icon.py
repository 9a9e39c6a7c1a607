#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the panel's icon, a DIO terminal block with a lit LED, and writes Zarvell.ico.

Two images, 32x32 and 16x16, 16 colours (4 bits per pixel) with AND masks, the form the
resource compiler and the controller take. Run: python3 make_icon.py [output.ico]
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREEN, TEAL, SILVER, GREY, LIME, YELLOW, WHITE = 0, 2, 6, 7, 8, 10, 11, 15
CLEAR = None


def draw(size):
    """Returns rows (top first) of palette indices or CLEAR. Each size is laid out by hand on
    whole pixels, since scaling the large one down blurs the screws into one bar."""
    pixels = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):  # half-open: x0 <= x < x1, y0 <= y < y1
        for y in range(y0, y1):
            for x in range(x0, x1):
                pixels[y][x] = colour

    def disc(cx, cy, r, colour):
        for y in range(size):
            for x in range(size):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    pixels[y][x] = colour

    if size == 32:
        # The LED, lit green with a highlight, on two yellow leads into the block.
        rect(22, 8, 23, 11, YELLOW)
        rect(26, 8, 27, 11, YELLOW)
        disc(24.5, 5, 4.5, GREEN)
        disc(24.5, 5, 3.5, LIME)
        rect(22, 3, 24, 4, WHITE)
        # The block: teal body, black outline, a grey strip holding four screws.
        rect(1, 11, 31, 31, BLACK)
        rect(2, 12, 30, 30, TEAL)
        rect(2, 14, 30, 23, GREY)
        for x in (3, 10, 17, 24):
            disc(x + 2.5, 18.5, 3, SILVER)
            rect(x + 1, 18, x + 4, 19, BLACK)  # the screw's slot
            rect(x + 1, 25, x + 5, 29, BLACK)  # the wire entry below it
    else:
        rect(11, 5, 12, 7, YELLOW)
        rect(13, 5, 14, 7, YELLOW)
        disc(12.5, 3, 3, GREEN)
        disc(12.5, 3, 2, LIME)
        rect(0, 7, 16, 16, BLACK)
        rect(1, 8, 15, 15, TEAL)
        rect(1, 9, 15, 12, GREY)
        for x in (2, 7, 12):
            rect(x, 9, x + 2, 12, SILVER)
            rect(x, 10, x + 2, 11, BLACK)
            rect(x, 13, x + 2, 15, BLACK)
    return pixels


def bitmap(size):
    pixels = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bottom-up, as bitmaps are stored
        nibbles = [0 if p is CLEAR else p for p in row]
        packed = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(packed + b'\0' * (-len(packed) % 4))
        mask = 0
        for p in row:
            mask = (mask << 1) | (1 if p is CLEAR else 0)
        packed_mask = mask.to_bytes(size // 8, 'big')
        and_rows.append(packed_mask + b'\0' * (-len(packed_mask) % 4))
    image = b''.join(xor_rows) + b''.join(and_rows)
    header = header[:20] + struct.pack('<I', len(image)) + header[24:]
    return header + palette + image


def icon(sizes):
    images = [bitmap(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    path = sys.argv[1] if len(sys.argv) > 1 else 'Zarvell.ico'
    with open(path, 'wb') as f:
        f.write(icon([32, 16]))
