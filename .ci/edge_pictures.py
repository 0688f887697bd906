#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the small edge-case BMP files the determinism check runs both
programs on, into the directory given as the only argument.

Each file is built field by field with struct's little-endian formats, so the
bytes are the same on every machine. The pictures probe the places where
builds could part ways: padding of odd widths, the network's sampling step
for pixel counts divisible by its primes, pictures too small for its schedule,
zero-filled reads, far offsets, and files that must be refused.
"""
import os
import struct
import sys


def pseudo_random_pixels(count, seed):
    """(red, green, blue) triples from a fixed linear congruential sequence."""
    state = seed
    pixels = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        pixels.append((state >> 16 & 0xFF, state >> 8 & 0xFF, state & 0xFF))
    return pixels


def bmp(width, height, pixels, bit_count=24, info_size=40, compression=0,
        gap=0, offset=None, keep=None):
    """A 24-bit BMP of `pixels` (top row first; None: the file ends after the
    headers). A negative height stores the rows top-down. `gap` bytes sit
    between the headers and the rows, `offset` overrides bfOffBits, `keep`
    cuts the file after that many bytes."""
    rows = abs(height) if pixels is not None else 0
    stride = (3 * width + 3) & ~3
    order = range(rows) if height < 0 else range(rows - 1, -1, -1)
    data = bytearray()
    for y in order:
        row = bytearray()
        for red, green, blue in pixels[y * width:(y + 1) * width]:
            row += bytes((blue, green, red))
        data += row + bytes(stride - len(row))
    header_end = 14 + info_size + gap
    info = struct.pack('<IiiHHIIiiII', info_size, width, height, 1, bit_count,
                       compression, len(data), 2835, 2835, 0, 0)
    info += bytes(info_size - 40)
    file_header = struct.pack('<HIHHI', 0x4D42, (header_end + len(data)) & 0xFFFFFFFF, 0, 0,
                              header_end if offset is None else offset)
    whole = file_header + info + bytes(gap) + data
    return whole if keep is None else whole[:keep]


def gradient(width, height):
    return [(x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) & 0xFF)
            for y in range(height) for x in range(width)]


def pictures():
    yield 'one_pixel', bmp(1, 1, [(12, 34, 56)])
    yield 'odd_3x5', bmp(3, 5, pseudo_random_pixels(15, 1))
    yield 'row_7x1', bmp(7, 1, pseudo_random_pixels(7, 2))
    yield 'single_colour', bmp(40, 30, [(200, 100, 50)] * 1200)
    # 1497 pixels: divisible by 499, so the network steps by 3 x 491 bytes.
    yield 'divisible_by_499', bmp(499, 3, pseudo_random_pixels(1497, 3))
    # Divisible by 499 and by 491: the third prime, 487.
    yield 'divisible_by_499_and_491', bmp(499, 491, gradient(499, 491))
    yield 'top_down', bmp(6, -4, pseudo_random_pixels(24, 4))
    # 100 pixels: the smallest picture whose schedule interval is 1 as given;
    # 99 pixels: the smallest one that needs the interval floor.
    yield 'pixels_100', bmp(10, 10, pseudo_random_pixels(100, 5))
    yield 'pixels_99', bmp(9, 11, pseudo_random_pixels(99, 6))
    yield 'empty_0x5', bmp(0, 5, [])
    yield 'zero_width_huge_height', bmp(0, 0x7FFFFFFF, None)
    # Longer info header, a gap before the rows and a compression code that is ignored.
    yield 'info_124_gap_compressed', bmp(5, 3, pseudo_random_pixels(15, 7), info_size=124,
                                         compression=3, gap=20)
    yield 'truncated', bmp(8, 8, pseudo_random_pixels(64, 8), keep=54 + 3 * 24 + 5)
    # Rows past 2 GiB: beyond the end of the file, so every pixel reads as zero.
    yield 'offset_past_2gib', bmp(4, 4, pseudo_random_pixels(16, 9), offset=0x90000000)
    yield 'bits_32', bmp(2, 2, pseudo_random_pixels(4, 10), bit_count=32)
    yield 'negative_width', bmp(-3, 2, None)
    yield 'too_large', bmp(50000, 50000, None)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in pictures():
        with open(os.path.join(out, name + '.bmp'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
