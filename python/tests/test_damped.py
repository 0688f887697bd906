# SPDX-License-Identifier: MIT
"""remap with dither="damped" against the damped diffusion as the library's
header states it, written out one pixel at a time."""

import numpy as np

import tintsort

# The header's constants (tintsort.h): TINTSORT_DAMPED_QUIET, _KNEE, _STRENGTH,
# _LIMIT, _SMOOTH, _BUSY_KNEE, _GRAIN, _CURVE, _GRAIN_QUIET, _GRAIN_KNEE.
QUIET, KNEE, STRENGTH, LIMIT, SMOOTH, BUSY_KNEE = 3, 4, 12, 32, 1, 1
GRAIN, CURVE, GRAIN_QUIET, GRAIN_KNEE = 6, 4, 9, 3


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
            # The neighbours left, right, above and below (the pixel itself
            # past the picture's edge). Smooth: left and right within SMOOTH
            # levels in every channel; grainy: not smooth, the five within
            # GRAIN of each other in every channel, 4 x pixel minus the four
            # beyond CURVE in some channel; else busy.
            left, right = pixels[y, max(x - 1, 0)].astype(int), pixels[y, min(x + 1, width - 1)].astype(int)
            up, down = pixels[max(y - 1, 0), x].astype(int), pixels[min(y + 1, height - 1), x].astype(int)
            five = np.stack([left, right, up, down, source])
            smooth = bool((abs(left - right) <= SMOOTH).all())
            grainy = (not smooth and bool((five.max(axis=0) - five.min(axis=0) <= GRAIN).all())
                      and bool((abs(4 * source - left - right - up - down) > CURVE).any()))
            quiet, knee = (0, KNEE) if smooth else (GRAIN_QUIET, GRAIN_KNEE) if grainy else (QUIET, BUSY_KNEE)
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


def test_damped_keeps_grain_as_the_header_says():
    # Grain of up to 3 levels on a flat colour above a ramp down the rows,
    # beside entries 4 levels apart: pixels of every class.
    rows = np.random.default_rng(3).integers(-3, 4, (24, 40, 3)) + [100, 121, 162]
    rows[12:] = [[[100 + y, 121 + y, 162]] for y in range(12)]
    pixels = rows.astype(np.uint8)
    palette = np.array([[96 + 4 * (i % 3), 118 + 4 * (i // 3 % 3), 158 + 8 * (i // 9)] for i in range(27)], np.uint8)
    assert np.array_equal(tintsort.remap(pixels, palette, dither="damped"), damped(pixels, palette))
