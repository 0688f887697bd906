#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tintsort.quantize_image beside Pillow's own Image.quantize, in one Python
process as Pillow's users call it: time and PSNR for each method with and
without dithering, the package's cost over calling the library directly, and
threads running at once.

    TINTSORT_LIBRARY=build/lib/libtintsort.so.1 python3 python/bench/compare_pillow.py [runs]
"""

from __future__ import annotations

import ctypes
import statistics
import sys
import threading
import time
from pathlib import Path
from typing import Callable

import numpy as np
from PIL import Image, features

import tintsort
from tintsort import _library

SIZE = (2560, 1600)
SAMPLE = Path(__file__).resolve().parents[2] / "samples" / "retina.bmp"
THREADS = 4


def photo() -> Image.Image:
    """The sample scaled up (nearest neighbour) to cover SIZE, cropped to its centre."""
    with Image.open(SAMPLE) as source:
        picture = source.convert("RGB")
    scale = max(SIZE[0] / picture.width, SIZE[1] / picture.height)
    scaled = picture.resize((round(picture.width * scale), round(picture.height * scale)), Image.Resampling.NEAREST)
    left, top = (scaled.width - SIZE[0]) // 2, (scaled.height - SIZE[1]) // 2
    return scaled.crop((left, top, left + SIZE[0], top + SIZE[1]))


def timed(work: Callable[[], object], runs: int) -> tuple[list[float], object]:
    result = work()  # warm-up: page faults and caches
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return times, result


def psnr(original: np.ndarray, result: Image.Image) -> float:
    error = original.astype(np.int32) - np.asarray(result.convert("RGB"), np.int32)
    return 10 * np.log10(255**2 / np.mean(error * error))


def direct(pixels: np.ndarray, method: int, palette: np.ndarray, indexes: np.ndarray) -> None:
    """The two library calls with nothing around them: packed pixels, outputs made beforehand."""
    height, width, _ = pixels.shape
    image = _library.Image(pixels.ctypes.data, width, height, 3 * width, _library.LAYOUT_RGB)
    out = ctypes.POINTER(ctypes.c_uint8)
    lib = _library.lib
    lib.tintsort_quantize(ctypes.byref(image), 1, method, None, palette.ctypes.data_as(out))
    lib.tintsort_remap(ctypes.byref(image), palette.ctypes.data_as(out), 256, 0, None, indexes.ctypes.data_as(out))


def quality_table(picture: Image.Image, pixels: np.ndarray, runs: int) -> None:
    dithers = {"no": (False, Image.Dither.NONE), "Floyd-Steinberg": (True, Image.Dither.FLOYDSTEINBERG)}
    tools: list[tuple[str, Callable[[object, object], Image.Image]]] = [
        ("tintsort oct", lambda ours, _: tintsort.quantize_image(picture, 256, method="oct", dither=ours)),
        ("tintsort neu", lambda ours, _: tintsort.quantize_image(picture, 256, method="neu", dither=ours)),
    ]
    for name in ("MEDIANCUT", "FASTOCTREE", "LIBIMAGEQUANT"):
        if name == "LIBIMAGEQUANT" and not features.check("libimagequant"):
            print("(this Pillow has no libimagequant)")
            continue
        method = Image.Quantize[name]
        tools.append((f"Pillow {name}", lambda _, theirs, m=method: picture.quantize(256, method=m, dither=theirs)))
    print(f"| tool | dithering | time (s), mean ± sd of {runs} | PSNR (dB) |")
    print("|---|---|---|---|")
    for dither, (ours, theirs) in dithers.items():
        for name, call in tools:
            times, result = timed(lambda: call(ours, theirs), runs)
            print(
                f"| {name} | {dither} | {statistics.mean(times):.3f} ± {statistics.stdev(times):.3f} "
                f"| {psnr(pixels, result):.2f} |"
            )


def overhead_table(picture: Image.Image, pixels: np.ndarray, runs: int) -> None:
    # The fastest of many runs of each, interleaved: what the machine's other
    # work adds is then left out of the comparison.
    print(
        "| method | direct ctypes calls (s) | quantize + remap on the array (s) "
        "| quantize_image on the Pillow image (s) | of which Pillow's pixel export (s) |"
    )
    print("|---|---|---|---|---|")
    for name, method in (("oct", _library.METHOD_BOX_SPLIT), ("neu", _library.METHOD_NETWORK)):
        palette, indexes = np.empty((256, 3), np.uint8), np.empty(pixels.shape[:2], np.uint8)
        calls = {
            "direct": lambda: direct(pixels, method, palette, indexes),
            "array": lambda: tintsort.remap(pixels, tintsort.quantize(pixels, name)),
            "pillow": lambda: tintsort.quantize_image(picture, 256, method=name, dither=False),
            "export": lambda: np.asarray(picture),
        }
        best = {key: float("inf") for key in calls}
        for _ in range(runs):
            for key, call in calls.items():
                best[key] = min(best[key], min(timed(call, 1)[0]))
        base = best["direct"]
        print(
            f"| {name} | {base:.4f} | {best['array']:.4f} ({100 * (best['array'] / base - 1):+.1f} %) "
            f"| {best['pillow']:.4f} ({100 * (best['pillow'] / base - 1):+.1f} %) | {best['export']:.4f} |"
        )


def threads_line(picture: Image.Image) -> None:
    def work() -> None:
        tintsort.quantize_image(picture, 256, method="neu", dither=False)

    one_after_another, _ = timed(lambda: [work() for _ in range(THREADS)], 1)
    threads = [threading.Thread(target=work) for _ in range(THREADS)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    at_once = time.perf_counter() - start
    print(
        f"{THREADS} pictures (neu, no dithering): {one_after_another[0]:.3f} s one after another, "
        f"{at_once:.3f} s in {THREADS} threads at once ({one_after_another[0] / at_once:.2f}x)"
    )


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    picture = photo()
    pixels = np.asarray(picture)
    print(
        f"{SAMPLE.name} scaled to {SIZE[0]}x{SIZE[1]} (nearest); libtintsort {tintsort.library_version}, "
        f"Pillow {Image.__version__}, libimagequant {features.version('libimagequant')}, numpy {np.__version__}"
    )
    print()
    quality_table(picture, pixels, runs)
    print()
    overhead_table(picture, pixels, 3 * runs)
    print()
    threads_line(picture)


if __name__ == "__main__":
    main()
