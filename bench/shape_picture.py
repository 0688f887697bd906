# SPDX-License-Identifier: MIT
"""Writes a bottom-up 24-bit BMP of any shape whose pixels, top row first, are
a photograph tiled in rows of SIDE pixels and read on in that order: pictures
of one pixel count hold the same pixels in the same order in memory, whatever
their width and height.

    shape_picture.py PHOTO.bmp SIDE WIDTH HEIGHT OUT.bmp

WIDTH is SIDE (a tiling of SIDE-pixel rows), 1 (one column) or HEIGHT is 1
(one row).
"""
import struct
import sys


def photo_rows(path):
    """The rows of a bottom-up 24-bit BMP, top row first, as stored (blue, green, red)."""
    photo = open(path, 'rb').read()
    width, height = struct.unpack_from('<ii', photo, 18)
    offset = struct.unpack_from('<I', photo, 10)[0]
    stride = (3 * width + 3) & ~3
    return [photo[offset + (height - 1 - y) * stride:][:3 * width] for y in range(height)]


def main():
    rows = photo_rows(sys.argv[1])
    side, width, height = map(int, sys.argv[2:5])
    count = width * height
    if not (width == side or width == 1 or height == 1):
        sys.exit('the width must be SIDE or 1, or the height 1')
    repeat = -(-side // (len(rows[0]) // 3))

    def segment(y):
        """Memory row y of the tiling, cut where the pixels end."""
        return (rows[y % len(rows)] * repeat)[:3 * min(side, count - y * side)]

    tiling_rows = range(-(-count // side))
    stride = (3 * width + 3) & ~3
    padding = bytes(stride - 3 * width)
    # Header fields hold sizes modulo 2^32, as a 32-bit writer would.
    image_bytes = stride * height & 0xFFFFFFFF
    with open(sys.argv[5], 'wb') as out:
        out.write(struct.pack('<HIHHI', 0x4D42, (54 + image_bytes) & 0xFFFFFFFF, 0, 0, 54))
        out.write(struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, image_bytes, 0, 0, 0, 0))
        if width == 1:
            # Every pixel a row of its own, bottom-up: the last pixel first.
            for y in reversed(tiling_rows):
                backwards = segment(y)[::-1]  # pixels reversed, each now red, green, blue
                stored = bytearray(4 * (len(backwards) // 3))
                stored[0::4], stored[1::4], stored[2::4] = backwards[2::3], backwards[1::3], backwards[0::3]
                out.write(stored)
        elif height == 1:
            for y in tiling_rows:
                out.write(segment(y))
            out.write(padding)
        else:
            for y in reversed(tiling_rows):
                out.write(segment(y) + padding)


main()
