#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Palettes of fewer colours beside the peers, without diffusion: PSNR and
whole-process wall time of `tintsort -c N --dither none` (both quantizers'
own palettes with --classic, the default refined box split, the network
refined), `pngquant --nofs N` (one thread) and Pillow's MEDIANCUT
`quantize(N)` (in a Python process, as its users call it) on
full-resolution photographs.

    bench/colour_counts.py TINTSORT PHOTO... [--counts 16,64,128] [--runs 2]

Each photograph is first written as a PNG, the input of every tool; times are
the least of `runs` runs, decoding and encoding included. Prints a Markdown
table: per tool and count, the mean PSNR and the total time, then the PSNR
per photograph.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

PILLOW = ("from PIL import Image; import sys; "
          "Image.open(sys.argv[1]).convert('RGB').quantize(int(sys.argv[2]), method=Image.Quantize.MEDIANCUT, "
          "dither=Image.Dither.NONE).save(sys.argv[3])")


def tools(tintsort):
    def run(*options):
        return lambda src, n, out: [tintsort, "-q", "-j", "1", *options, "--dither", "none", "-c", str(n),
                                    "--force", "-o", out, src]
    return {
        # The quantizers' own palettes (--classic: no exact colours, no
        # refinement), then the program's default (the box split refined)
        # and the network refined.
        "tintsort oct": run("--classic", "--method", "oct"),
        "tintsort neu": run("--classic", "--method", "neu"),
        "tintsort (default)": run(),
        "tintsort --method neu": run("--method", "neu"),
        "pngquant --nofs": lambda src, n, out: ["pngquant", "--nofs", "--force", "--output", out, str(n), "--", src],
        "Pillow MEDIANCUT": lambda src, n, out: ["/usr/bin/python3", "-c", PILLOW, src, str(n), out],
    }


def rgb(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"), dtype=np.int32)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255 * 255 / mse)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tintsort")
    parser.add_argument("photos", nargs="+")
    parser.add_argument("--counts", default="16,64,128")
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    env = dict(os.environ, OMP_NUM_THREADS="1")
    work = tempfile.mkdtemp(prefix="tintsort-colours-")
    results = {}  # (tool, n) -> [(photo, psnr, seconds)]
    for photo in args.photos:
        name = os.path.splitext(os.path.basename(photo))[0]
        src = os.path.join(work, name + ".png")
        Image.open(photo).convert("RGB").save(src, compress_level=1)
        original = rgb(src)
        for n in counts:
            for tool, command in tools(args.tintsort).items():
                out = os.path.join(work, "out.png")
                best = float("inf")
                for _ in range(args.runs):
                    start = time.perf_counter()
                    subprocess.run(command(src, n, out), check=True, env=env, stdout=subprocess.DEVNULL)
                    best = min(best, time.perf_counter() - start)
                results.setdefault((tool, n), []).append((name, psnr(original, rgb(out)), best))
                print(f"{name} {n} {tool}: {results[(tool, n)][-1][1]:.2f} dB {best:.2f} s", file=sys.stderr)
        os.remove(src)
    names = [os.path.splitext(os.path.basename(p))[0] for p in args.photos]
    print("| colours | tool | mean PSNR (dB) | total time (s) |")
    print("|---|---|---|---|")
    for n in counts:
        for tool in tools(args.tintsort):
            rows = results[(tool, n)]
            print(f"| {n} | {tool} | {np.mean([r[1] for r in rows]):.2f} | {sum(r[2] for r in rows):.1f} |")
    print()
    print("| colours | tool | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for n in counts:
        for tool in tools(args.tintsort):
            print(f"| {n} | {tool} | " + " | ".join(f"{r[1]:.2f}" for r in results[(tool, n)]) + " |")


if __name__ == "__main__":
    main()
