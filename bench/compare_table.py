# SPDX-License-Identifier: MIT
"""Prints the comparison table of bench/compare.sh as Markdown.

Arguments: the input picture and a TSV file of rows: tool name, hyperfine
JSON file, max RSS in KiB, output picture. The first two rows are
tintsort-oct and tintsort-neu; every ratio is their time over the tool's.
"""
import json
import sys

import numpy
from PIL import Image


def psnr(reference, output):
    a = numpy.asarray(Image.open(reference).convert("RGB"), dtype=numpy.float64)
    b = numpy.asarray(Image.open(output).convert("RGB"), dtype=numpy.float64)
    mse = numpy.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0**2 / mse)


def main():
    source, rows_file = sys.argv[1], sys.argv[2]
    rows = []
    with open(rows_file) as f:
        for line in f:
            name, timing, rss, output = line.rstrip("\n").split("\t")
            result = json.load(open(timing))["results"][0]
            rows.append((name, result["mean"], result["stddev"] or 0.0, int(rss), psnr(source, output)))
    oct_time, neu_time = rows[0][1], rows[1][1]
    pixels = Image.open(source).size
    pixels = pixels[0] * pixels[1]
    print("| tool | wall time (s) | oct / tool | neu / tool | peak memory (MiB) | bytes per pixel | PSNR (dB) |")
    print("|---|---|---|---|---|---|---|")
    for name, mean, stddev, rss, quality in rows:
        print(f"| {name} | {mean:.3f} ± {stddev:.3f} | {oct_time / mean:.2f} | {neu_time / mean:.2f} "
              f"| {rss / 1024:.1f} | {rss * 1024 / pixels:.1f} | {quality:.2f} |")


main()
