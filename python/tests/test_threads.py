# SPDX-License-Identifier: MIT
"""Calls from several threads at once, while the interpreter lock is released,
give the results of the same calls one after another."""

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
