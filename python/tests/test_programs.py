# SPDX-License-Identifier: MIT
"""Palettes and mapped pictures equal what the classic programs write, for
every sample and whatever memory the same pixels are held in."""

import numpy as np
import pytest
from conftest import SAMPLES, sample_pixels
from PIL import Image

import tintsort


@pytest.mark.parametrize("method", ["oct", "neu"])
@pytest.mark.parametrize("sample", SAMPLES, ids=lambda path: path.stem)
def test_quantize_and_remap_equal_the_programs(programs, method, sample):
    table, mapped = programs(method, sample)
    pixels = sample_pixels(sample)
    palette = tintsort.quantize(pixels, method)
    assert np.array_equal(palette, table)
    # Entries may repeat, so the colours are compared, not the indexes.
    assert np.array_equal(palette[tintsort.remap(pixels, palette)], mapped)


def _embedded(pixels: np.ndarray) -> np.ndarray:
    """A crop of a larger array: rows further apart than a row's bytes."""
    height, width, _ = pixels.shape
    frame = np.zeros((height + 3, width + 5, 3), np.uint8)
    frame[1 : height + 1, 2 : width + 2] = pixels
    return frame[1 : height + 1, 2 : width + 2]


def _spread(pixels: np.ndarray) -> np.ndarray:
    """Every second pixel of an array twice as wide: no layout fits, so copied."""
    height, width, _ = pixels.shape
    wide = np.zeros((height, 2 * width, 3), np.uint8)
    wide[:, ::2] = pixels
    return wide[:, ::2]


def _with_fourth(pixels: np.ndarray) -> np.ndarray:
    noise = np.arange(pixels.shape[0] * pixels.shape[1], dtype=np.uint32).reshape(pixels.shape[:2])
    return np.dstack([pixels, (noise * 37 % 256).astype(np.uint8)])


# The same pixels in other memory: each form runs one path of the library's
# layouts, or the copy.
FORMS = {
    "crop of a larger array": _embedded,
    "channels reversed (BGR)": lambda a: np.ascontiguousarray(a[..., ::-1])[..., ::-1],
    "fourth channel (RGBA)": _with_fourth,
    "every second column": _spread,
    "four channels reversed": lambda a: np.ascontiguousarray(_with_fourth(a)[..., ::-1])[..., ::-1],
    "rows bottom-up": lambda a: np.ascontiguousarray(a[::-1])[::-1],
    "column-major": np.asfortranarray,
    "Pillow RGB": Image.fromarray,
    "Pillow RGBA": lambda a: Image.fromarray(_with_fourth(a), "RGBA"),
}


@pytest.fixture(scope="module")
def plain_results(astronaut):
    """Palette, plain and diffused indexes of the contiguous array, per method."""
    results = {}
    for method in ("oct", "neu"):
        palette = tintsort.quantize(astronaut, method)
        results[method] = palette, tintsort.remap(astronaut, palette), tintsort.remap(astronaut, palette, dither=True)
    return results


@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS.keys())
def test_other_memory_gives_the_same_results(astronaut, plain_results, form):
    image = form(astronaut)
    for method, (palette, plain, diffused) in plain_results.items():
        assert np.array_equal(tintsort.quantize(image, method), palette), method
        assert np.array_equal(tintsort.remap(image, palette), plain), method
        assert np.array_equal(tintsort.remap(image, palette, dither=True), diffused), method


@pytest.mark.parametrize("mode", ["L", "P", "CMYK", "LA", "I"])
def test_pillow_images_of_other_modes_are_taken_as_converted_to_rgb(astronaut, mode):
    image = Image.fromarray(astronaut).convert(mode)
    converted = np.asarray(image.convert("RGB"))
    palette = tintsort.quantize(converted, "oct")
    assert np.array_equal(tintsort.quantize(image, "oct"), palette)
    assert np.array_equal(tintsort.remap(image, palette, dither=True), tintsort.remap(converted, palette, dither=True))
