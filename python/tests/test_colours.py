# SPDX-License-Identifier: MIT
"""Palettes of 2 to 256 colours equal what ``tintsort --colors`` builds with
the library, and quantize_image holds them as Pillow's quantize would."""

import subprocess

import numpy as np
import pytest
from conftest import PROGRAMS
from PIL import Image

import tintsort

COUNTS = [2, 3, 7, 16, 17, 64, 100, 255, 256]


@pytest.fixture(scope="module")
def part(astronaut) -> np.ndarray:
    return np.ascontiguousarray(astronaut[100:190, 150:270])


def _program_palette(tmp_path, part, method, colors, *options):
    """The table and the picture `tintsort -c colors --nofs [options]` writes."""
    program = PROGRAMS / "tintsort"
    if not program.exists():
        pytest.fail(f"{program} not found: build the programs or set TINTSORT_PROGRAMS")
    Image.fromarray(part).save(tmp_path / "in.png")
    subprocess.run([str(program), *options, "-c", str(colors), "--method", method, "--nofs", "--force", "--palette", "p.act", "-o",
                    "out.png", "in.png"], cwd=tmp_path, check=True, capture_output=True)
    table = np.fromfile(tmp_path / "p.act", np.uint8)
    # 768 bytes at 256 colours; below, 772 whose trailer holds the count.
    assert table.size == (768 if colors == 256 else 772)
    if colors < 256:
        assert int(table[768]) << 8 | int(table[769]) == colors
    with Image.open(tmp_path / "out.png") as written:
        mapped = np.asarray(written.convert("RGB"))
    return table[:768].reshape(256, 3)[:colors], mapped


@pytest.mark.parametrize("method", ["oct", "neu"])
@pytest.mark.parametrize("colors", COUNTS)
def test_each_count_equals_the_program(tmp_path, part, method, colors):
    # quantize alone and classic=True as --classic; refined and the defaults as the program's defaults.
    for refined, options in ((False, ["--classic"]), (True, [])):
        table, mapped = _program_palette(tmp_path, part, method, colors, *options)
        palette = tintsort.quantize(part, method, colors=colors, refined=refined)
        assert palette.shape == (colors, 3)
        assert np.array_equal(palette, table)
        image = tintsort.quantize_image(Image.fromarray(part), colors, method=method, dither=False, classic=not refined)
        assert image.mode == "P"
        assert image.getpalette() == palette.ravel().tolist()
        assert np.array_equal(np.asarray(image.convert("RGB")), mapped)


def test_256_colours_are_the_default(part):
    for method in ("oct", "neu"):
        assert np.array_equal(tintsort.quantize(part, method, colors=256), tintsort.quantize(part, method))
