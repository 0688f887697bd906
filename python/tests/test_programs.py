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


# One row: numpy calls it contiguous whatever its row stride, which then is
# no row's length.
ONE_ROW_VIEWS = {
    "the last row, rows reversed": lambda a: a[::-1][:1],
    "the last row in BGR, rows reversed": lambda a: np.ascontiguousarray(a[..., ::-1])[::-1][:1, :, ::-1],
    "the last row of four channels, rows reversed": lambda a: _with_fourth(a)[::-1][:1],
    "a row broadcast (row stride 0)": lambda a: np.broadcast_to(a[0], (1, *a.shape[1:])),
    "a pixel broadcast (1x1, strides 0)": lambda a: np.broadcast_to(a[7, 9], (1, 1, 3)),
}


@pytest.mark.parametrize("view", ONE_ROW_VIEWS.values(), ids=ONE_ROW_VIEWS.keys())
def test_one_row_views_give_the_results_of_their_copies(astronaut, view):
    image = view(astronaut)
    copy = np.array(image[..., :3], order="C")
    for method in ("oct", "neu"):
        palette = tintsort.quantize(copy, method)
        assert np.array_equal(tintsort.quantize(image, method), palette), method
        for dither in (False, True):
            assert np.array_equal(tintsort.remap(image, palette, dither), tintsort.remap(copy, palette, dither)), method


@pytest.mark.parametrize("mode", ["L", "P", "CMYK", "LA"])
def test_pillow_images_of_other_modes_are_taken_as_converted_to_rgb(astronaut, mode):
    image = Image.fromarray(astronaut).convert(mode)
    converted = np.asarray(image.convert("RGB"))
    palette = tintsort.quantize(converted, "oct")
    assert np.array_equal(tintsort.quantize(image, "oct"), palette)
    assert np.array_equal(tintsort.remap(image, palette, dither=True), tintsort.remap(converted, palette, dither=True))


def _sixteen_bit_images(samples: np.ndarray, folder) -> dict[str, Image.Image]:
    """The same 16-bit grey samples in Pillow's modes: "I" is what a 16-bit PNG opens as."""
    height, width = samples.shape
    png = folder / "grey16.png"
    Image.fromarray(samples).save(png)
    return {
        "16-bit PNG (I)": Image.open(png),
        "I;16": Image.fromarray(samples),
        "I;16B": Image.frombytes("I;16B", (width, height), samples.astype(">u2").tobytes()),
    }


def test_16_bit_pillow_images_are_read_by_their_high_bytes_as_the_tintsort_program_reads_them(tmp_path):
    # A ramp over the whole 16-bit range: converted to RGB, it clips to 2 colours.
    samples = (np.arange(60 * 80, dtype=np.uint32).reshape(60, 80) * 65535 // (60 * 80 - 1)).astype(np.uint16)
    grey = np.repeat((samples >> 8).astype(np.uint8)[..., None], 3, axis=2)
    palette = tintsort.quantize(grey, "oct")
    assert len(np.unique(palette, axis=0)) > 200
    for name, image in _sixteen_bit_images(samples, tmp_path).items():
        assert np.array_equal(tintsort.quantize(image, "oct"), palette), name
        assert np.array_equal(tintsort.remap(image, palette, dither=True), tintsort.remap(grey, palette, dither=True)), name
