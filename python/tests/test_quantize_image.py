# SPDX-License-Identifier: MIT
"""quantize_image: an indexed Pillow image that decodes, also from PNG, to
the remapped pixels and carries the whole palette in order, and its
transparency as tRNS; the alpha of quantize and remap when asked."""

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


def _icon(size: int = 64) -> np.ndarray:
    """A disc with an anti-aliased edge over a soft shadow, on transparent
    ground whose hidden colours are noise."""
    y, x = np.mgrid[0:size, 0:size]
    r = np.hypot(x - size / 2, y - size / 2)
    shadow = np.hypot(x - size / 2 - 3, y - size / 2 - 4)
    alpha = np.where(r < size / 3, 255, np.clip(150 - 12 * (shadow - size / 3), 0, 150)).astype(np.uint8)
    alpha[np.abs(r - size / 3) < 1] = 128
    noise = np.random.default_rng(3).integers(0, 256, (size, size, 3), dtype=np.uint8)
    colour = np.dstack([x * 4 % 256, 255 - y * 3 % 256, np.full_like(x, 90)]).astype(np.uint8)
    return np.dstack([np.where(alpha[..., None] > 0, colour, noise), alpha])


def test_transparency_is_kept_and_saved_as_trns(astronaut):
    icon = _icon()
    keyed = Image.fromarray(astronaut).quantize(256, method=Image.Quantize.FASTOCTREE)
    keyed.info["transparency"] = 0
    pictures = {
        "RGBA": Image.fromarray(icon, "RGBA"),
        "LA": Image.fromarray(icon, "RGBA").convert("LA"),
        "PA": Image.fromarray(icon, "RGBA").convert("LA").convert("PA"),
        "P with transparency": keyed,
    }
    for name, picture in pictures.items():
        rgba = np.asarray(picture.convert("RGBA"))
        for dither in (False, True, "damped"):
            # What quantize_image does by default: the box split, exact colours and refinement asked.
            palette = tintsort.quantize(rgba, "oct", colors=64, refined=True, alpha=True)
            indexes = tintsort.remap(rgba, palette, dither, alpha=True)
            result = tintsort.quantize_image(picture, 64, dither=dither)
            assert result.mode == "P", name
            assert np.array_equal(np.asarray(result), indexes), name
            stored = io.BytesIO()
            result.save(stored, "PNG")
            with Image.open(stored) as decoded:
                back = np.asarray(decoded.convert("RGBA"))
            assert np.array_equal(back, palette[indexes]), name
            # Every transparent pixel stays transparent, every opaque one opaque.
            assert np.array_equal(back[..., 3] == 0, rgba[..., 3] == 0), name
            assert np.array_equal(back[..., 3] == 255, rgba[..., 3] == 255), name


def test_alpha_is_read_only_when_asked():
    icon = _icon()
    ignored = tintsort.quantize(icon, colors=16)
    assert ignored.shape == (16, 3)
    assert np.array_equal(ignored, tintsort.quantize(np.ascontiguousarray(icon[..., :3]), colors=16))
    assert np.array_equal(tintsort.remap(icon, ignored), tintsort.remap(np.ascontiguousarray(icon[..., :3]), ignored))
    read = tintsort.quantize(icon, colors=16, alpha=True)
    assert read.shape == (16, 4)
    assert list(read[0]) == [0, 0, 0, 0]
    # The same pixels strided or copied give the same answers.
    strided = np.zeros((64, 64, 6), np.uint8)
    strided[..., :4] = icon
    assert np.array_equal(tintsort.quantize(strided[..., :4], colors=16, alpha=True), read)
    assert np.array_equal(tintsort.remap(strided[..., :4], read, alpha=True), tintsort.remap(icon, read, alpha=True))


def test_opaque_pictures_with_an_alpha_channel_are_as_without(astronaut):
    opaque = np.full(astronaut.shape[:2], 255, np.uint8)
    plain = tintsort.quantize_image(astronaut, dither=False)
    taken = tintsort.quantize_image(_rgba(astronaut, opaque), dither=False)
    assert taken.getpalette() == plain.getpalette()
    assert "transparency" not in taken.info
    assert np.array_equal(np.asarray(taken), np.asarray(plain))
