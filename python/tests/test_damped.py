# SPDX-License-Identifier: MIT
"""remap with dither="damped" against the damped diffusion as the library's
header states it, written out one pixel at a time."""

import numpy as np

import tintsort

# The header's constants (tintsort.h): TINTSORT_DAMPED_QUIET, _KNEE, _STRENGTH,
# _LIMIT, _SMOOTH, _BUSY_KNEE.
QUIET, KNEE, STRENGTH, LIMIT, SMOOTH, BUSY_KNEE = 3, 4, 12, 32, 1, 1


def nearest(palette, colour):
    distances = ((palette.astype(int) - colour) ** 2).sum(axis=1)
    # The highest index among equally near entries.
    return len(palette) - 1 - int(np.argmin(distances[::-1]))


def damped(pixels, palette):
    height, width, _ = pixels.shape
    error = np.zeros((height + 1, width + 2, 3), int)  # places -1 to width
    indexes = np.empty((height, width), np.uint8)
    for y in range(height):
        for x in range(width):
            source = pixels[y, x].astype(int)
            # Smooth: the neighbours left and right (the pixel itself past an
            # end of the row) within SMOOTH levels in every channel.
            left, right = pixels[y, max(x - 1, 0)].astype(int), pixels[y, min(x + 1, width - 1)].astype(int)
            smooth = bool((abs(left - right) <= SMOOTH).all())
            quiet, knee = (0, KNEE) if smooth else (QUIET, BUSY_KNEE)
            own = nearest(palette, source)
            if ((palette[own].astype(int) - source) ** 2).sum() <= quiet:
                indexes[y, x] = own
                continue
            received = error[y, x + 1]
            kept = np.clip(received, -16 * knee, 16 * knee)
            share = np.clip((16 * kept + (received - kept) * STRENGTH + 128) >> 8, -LIMIT, LIMIT)
            wanted = np.clip(source + share, 0, 255)
            found = nearest(palette, wanted)
            indexes[y, x] = found
            e = wanted - palette[found].astype(int)
            for dx, dy, weight in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                error[y + dy, x + 1 + dx] += weight * e
    # What went to places outside the picture is never read.
    return indexes


def test_damped_follows_the_rule_of_the_header(astronaut):
    crop = np.ascontiguousarray(astronaut[100:140, 200:260])
    # The box split's palette leaves some pixels of the crop quiet; two entries none.
    for palette in (tintsort.quantize(astronaut, "oct"), np.array([[0, 0, 0], [255, 255, 255]], np.uint8)):
        got = tintsort.remap(crop, palette, dither="damped")
        assert np.array_equal(got, damped(crop, palette))
        assert not np.array_equal(got, tintsort.remap(crop, palette, dither=True))
