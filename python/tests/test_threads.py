# SPDX-License-Identifier: MIT
"""Calls from several threads at once, while the interpreter lock is released,
give the results of the same calls one after another; the threads inside one
call give the same bytes for every count."""

import threading

import numpy as np
from conftest import SAMPLES, sample_pixels

import tintsort

THREADS = 4


def _work(pixels: np.ndarray, method: str) -> tuple[np.ndarray, np.ndarray]:
    palette = tintsort.quantize(pixels, method)
    return palette, tintsort.remap(pixels, palette, dither=True)


def test_four_threads_give_the_sequential_results():
    # Every sample with both methods, dealt out to the threads, which all
    # start together.
    jobs = [(sample_pixels(sample), method) for sample in SAMPLES for method in ("neu", "oct")]
    expected = [_work(*job) for job in jobs]
    results: list = [None] * len(jobs)
    start = threading.Barrier(THREADS)

    def run(first: int) -> None:
        start.wait()
        for i in range(first, len(jobs), THREADS):
            results[i] = _work(*jobs[i])

    threads = [threading.Thread(target=run, args=(first,)) for first in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (palette, indexes), (want_palette, want_indexes) in zip(results, expected):
        assert np.array_equal(palette, want_palette)
        assert np.array_equal(indexes, want_indexes)


def test_every_thread_count_gives_the_same_bytes():
    # The library's threads inside each call: palettes and every dither alike
    # for 1 to 8 threads and the machine's (0), on a sample and a wide crop.
    photo = sample_pixels(SAMPLES[0])
    for pixels in (photo, np.ascontiguousarray(photo[:37, :, :])):
        palette = tintsort.quantize(pixels, "oct", colors=50, refined=True, threads=1)
        maps = {dither: tintsort.remap(pixels, palette, dither, threads=1) for dither in (False, True, "damped")}
        image = np.asarray(tintsort.quantize_image(pixels, 64, threads=1))
        for threads in (0, 2, 3, 8):
            assert np.array_equal(tintsort.quantize(pixels, "oct", colors=50, refined=True, threads=threads), palette)
            for dither, indexes in maps.items():
                assert np.array_equal(tintsort.remap(pixels, palette, dither, threads=threads), indexes), (threads, dither)
            assert np.array_equal(np.asarray(tintsort.quantize_image(pixels, 64, threads=threads)), image)
