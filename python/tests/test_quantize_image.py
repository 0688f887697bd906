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
    palette = tintsort.quantize(astronaut, method, refined=True)
    indexes = tintsort.remap(astronaut, palette, dither=diffuses)
    result = tintsort.quantize_image(Image.fromarray(astronaut), 256, method=method, dither=dither)
    stored = io.BytesIO()
    result.save(stored, "PNG")
    with Image.open(stored) as decoded:
        for picture in (result, decoded):
            assert picture.mode == "P"
            assert picture.getpalette() == palette.ravel().tolist()
            assert np.array_equal(np.asarray(picture), indexes)


def test_defaults_refine_the_box_split_and_damp_and_classic_keeps_the_earlier_ones(astronaut):
    refined = tintsort.quantize(astronaut, "oct", refined=True)
    default = tintsort.quantize_image(astronaut)
    assert default.getpalette() == refined.ravel().tolist()
    assert np.array_equal(np.asarray(default), tintsort.remap(astronaut, refined, "damped"))
    palette = tintsort.quantize(astronaut)
    classic = tintsort.quantize_image(astronaut, classic=True)
    assert classic.getpalette() == palette.ravel().tolist()
    assert np.array_equal(np.asarray(classic), tintsort.remap(astronaut, palette, True))
    # What is said still counts with classic.
    assert np.array_equal(np.asarray(tintsort.quantize_image(astronaut, method="oct", dither="damped", classic=True)),
                          tintsort.remap(astronaut, tintsort.quantize(astronaut, "oct"), "damped"))


@pytest.mark.parametrize("count", [1, 2, 255, 256, 257])
def test_a_picture_of_few_colours_keeps_them_in_order_of_first_appearance(count):
    rng = np.random.default_rng(count)
    colours = np.unique(rng.integers(0, 256, (2 * count, 3), np.uint8), axis=0)[:count]
    rng.shuffle(colours)
    picks = np.concatenate([np.arange(count), rng.integers(0, count, 60 * 50 - count)])
    picture = np.ascontiguousarray(colours[picks].reshape(50, 60, 3))
    image = tintsort.quantize_image(picture, min(max(count, 2), 256))
    if count > 256:
        assert len(image.getpalette()) == 3 * 256
        assert not np.array_equal(np.asarray(image.convert("RGB")), picture)
        return
    assert image.getpalette() == colours.ravel().tolist()
    assert np.array_equal(np.asarray(image.convert("RGB")), picture)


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
