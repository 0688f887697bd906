# SPDX-License-Identifier: MIT
"""Bad arguments are ValueErrors with a sentence that names the fault, before
any pixel is read; memory running out is a MemoryError."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image

import tintsort

PIXELS = np.zeros((4, 5, 3), np.uint8)
PALETTE = np.zeros((16, 3), np.uint8)
# 50000 x 50000 pixels over one row of memory: its size is refused before any copy is made.
HUGE = np.lib.stride_tricks.as_strided(np.zeros(150000, np.uint8), (50000, 50000, 3), (0, 3, 1))

BAD_CALLS = {
    "float pixels": (lambda: tintsort.quantize(PIXELS.astype(np.float32)), "uint8, not of float32"),
    "16-bit pixels": (lambda: tintsort.remap(PIXELS.astype(np.uint16), PALETTE), "uint8, not of uint16"),
    "no channel axis": (lambda: tintsort.quantize(PIXELS[..., 0]), r"shape \(height, width, 3 or 4\), not \(4, 5\)"),
    "two channels": (lambda: tintsort.quantize(PIXELS[..., :2]), r"not \(4, 5, 2\)"),
    "five channels": (lambda: tintsort.quantize(np.zeros((4, 5, 5), np.uint8)), r"not \(4, 5, 5\)"),
    "not an image": (lambda: tintsort.quantize("photo.png"), "uint8, not of <U9"),
    "no rows": (lambda: tintsort.quantize(PIXELS[:0]), r"no pixels: its shape is \(0, 5, 3\)"),
    "no columns": (lambda: tintsort.remap(PIXELS[:, :0], PALETTE), r"no pixels: its shape is \(4, 0, 3\)"),
    "empty Pillow image": (lambda: tintsort.quantize_image(Image.new("RGB", (0, 0))), "no pixels"),
    "too large": (lambda: tintsort.quantize(HUGE), "picture too large: 3 x width x height exceeds 2147483647 bytes"),
    "unknown method": (lambda: tintsort.quantize(PIXELS, "median"), "method must be \"neu\" or \"oct\", not 'median'"),
    "Pillow's method": (lambda: tintsort.quantize_image(PIXELS, 256, Image.Quantize.MEDIANCUT), "method must be"),
    "sample factor 0": (lambda: tintsort.quantize(PIXELS, "neu", 0), "sample_factor must be an integer from 1 to 30"),
    "sample factor 31": (lambda: tintsort.quantize(PIXELS, "neu", 31), "from 1 to 30, not 31"),
    "sample factor 2.5": (lambda: tintsort.quantize(PIXELS, "neu", 2.5), "not 2.5"),
    "palette of no entries": (lambda: tintsort.remap(PIXELS, PALETTE[:0]), r"1 to 256 entries, not \(0, 3\)"),
    "palette of 257 entries": (lambda: tintsort.remap(PIXELS, np.zeros((257, 3), np.uint8)), r"not \(257, 3\)"),
    "flat palette": (lambda: tintsort.remap(PIXELS, PALETTE.ravel()), r"shape \(entries, 3\)"),
    "palette of four channels": (lambda: tintsort.remap(PIXELS, np.zeros((16, 4), np.uint8)), r"not \(16, 4\)"),
    "palette of ints": (lambda: tintsort.remap(PIXELS, PALETTE.astype(int)), "palette must be an array of uint8"),
    "ordered dither": (lambda: tintsort.remap(PIXELS, PALETTE, Image.Dither.ORDERED), "dither must be True, False"),
    "dither as text": (lambda: tintsort.quantize_image(PIXELS, dither="yes"), "not 'yes'"),
    "colors 1": (lambda: tintsort.quantize_image(PIXELS, 1), "colors must be an integer from 2 to 256, not 1"),
    "colors 257": (lambda: tintsort.quantize(PIXELS, colors=257), "from 2 to 256, not 257"),
    "colors 16.0": (lambda: tintsort.quantize(PIXELS, colors=16.0), "from 2 to 256, not 16.0"),
    "colors True": (lambda: tintsort.quantize_image(PIXELS, True), "from 2 to 256, not True"),
    "threads -1": (lambda: tintsort.quantize(PIXELS, threads=-1), "threads must be an integer from 0 to 64, not -1"),
    "threads 65": (lambda: tintsort.remap(PIXELS, PALETTE, threads=65), "from 0 to 64, not 65"),
    "threads 2.0": (lambda: tintsort.quantize_image(PIXELS, threads=2.0), "from 0 to 64, not 2.0"),
}


@pytest.mark.parametrize("call, sentence", BAD_CALLS.values(), ids=BAD_CALLS.keys())
def test_bad_arguments_raise_value_error(call, sentence):
    with pytest.raises(ValueError, match=sentence):
        call()


def test_memory_running_out_is_a_memory_error():
    # In a process of its own, whose address space is then capped just above
    # what it holds: the box split's sorted copy of the pixels cannot be made.
    script = textwrap.dedent(
        """
        import resource
        import numpy as np
        import tintsort
        pixels = np.random.default_rng(1).integers(0, 256, (3000, 3000, 3), np.uint8)
        with open("/proc/self/status") as status:
            held = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (held + 8 * 2**20, resource.RLIM_INFINITY))
        try:
            tintsort.quantize(pixels, "oct")
        except MemoryError as error:
            print(error)
        """
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert run.stdout.strip() == "out of memory"
