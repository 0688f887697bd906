# SPDX-License-Identifier: MIT
"""quantize_image: an indexed Pillow image that decodes, also from PNG, to
the remapped pixels and carries the whole palette in order."""

import io

import numpy as np
import pytest
from PIL import Image

import tintsort

DITHERS = {
    "True": (True, True),
    "False": (False, False),
    "Dither.FLOYDSTEINBERG": (Image.Dither.FLOYDSTEINBERG, True),
    "Dither.NONE": (Image.Dither.NONE, False),
    "damped": ("damped", "damped"),
}


@pytest.mark.parametrize("method", ["oct", "neu"])
@pytest.mark.parametrize("dither, diffuses", DITHERS.values(), ids=DITHERS.keys())
def test_decodes_to_the_remapped_pixels_with_the_palette(astronaut, method, dither, diffuses):
    palette = tintsort.quantize(astronaut, method)
    indexes = tintsort.remap(astronaut, palette, dither=diffuses)
    result = tintsort.quantize_image(Image.fromarray(astronaut), 256, method=method, dither=dither)
    stored = io.BytesIO()
    result.save(stored, "PNG")
    with Image.open(stored) as decoded:
        for picture in (result, decoded):
            assert picture.mode == "P"
            assert picture.getpalette() == palette.ravel().tolist()
            assert np.array_equal(np.asarray(picture), indexes)


def test_dithers_by_default_as_pillow_does(astronaut):
    palette = tintsort.quantize(astronaut)
    assert np.array_equal(np.asarray(tintsort.quantize_image(astronaut)), tintsort.remap(astronaut, palette, True))


def _rgba(pixels: np.ndarray, alpha: np.ndarray) -> Image.Image:
    return Image.fromarray(np.dstack([pixels, alpha]), "RGBA")


def test_transparent_pixels_are_refused_and_opaque_ones_taken(astronaut):
    opaque = np.full(astronaut.shape[:2], 255, np.uint8)
    one_seen_through = opaque.copy()
    one_seen_through[100, 200] = 254
    keyed = Image.fromarray(astronaut).quantize(256, method=Image.Quantize.FASTOCTREE)
    keyed.info["transparency"] = 0
    for picture in (_rgba(astronaut, one_seen_through), keyed, _rgba(astronaut, one_seen_through).convert("LA")):
        with pytest.raises(ValueError, match="transparent pixels"):
            tintsort.quantize_image(picture)
    plain = tintsort.quantize_image(astronaut, dither=False)
    taken = tintsort.quantize_image(_rgba(astronaut, opaque), dither=False)
    assert taken.getpalette() == plain.getpalette()
    assert np.array_equal(np.asarray(taken), np.asarray(plain))
