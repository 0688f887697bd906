# SPDX-License-Identifier: MIT
"""The library's threads option, in one run beside the peers:

1. time against 1, 2, 4 and 8 threads on one 5120x2880 photograph: the
   palette (box split; refined), the remap, Floyd-Steinberg and damped
   diffusion, and the tintsort program's whole run (a table and a plot);
2. in one Python process, with 4 threads and with 1, on the 2560x1600
   photographs: quantize_image(method="oct", dither=False, classic=True)
   and the defaults beside Pillow's FASTOCTREE (quantize(256, method=...),
   which gives the image);
3. the tintsort program on one 5120x2880 photograph with all the
   processors, both methods dithered, beside pngquant, with where the time
   goes (the library's stages timed in this process; decode and encode the
   rest);
4. the tintsort program's whole run against 1, 2, 4 and 8 threads on one
   5120x2880 photograph, PNG and JPEG in, both methods, beside pngquant on
   as many threads (OMP_NUM_THREADS), a table and a plot (PLOT-program.png),
   and the program's stages on those threads (bench_program_stages).

    threads.py PICTURES_DIR BUILD_DIR PLOT.png [--program | --python]

--program runs the fourth part alone; --python the second alone, with where
the time of quantize_image(method="oct", dither=False, classic=True) goes:
Pillow's bytes, the palette, the remap and the rest.

PICTURES_DIR holds the photographs of bench/remap_pictures.sh; the
library and the program come from BUILD_DIR (PYTHONPATH=python). Times are
the best of a few runs: the machine may be shared.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

import tintsort

RUNS = 3
THREADS = (1, 2, 4, 8)


def best(call, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def program_time(command, runs=RUNS):
    return best(lambda: subprocess.run(command, check=True, capture_output=True), runs)


def against_threads(picture, png, program, out):
    pixels = np.asarray(Image.open(picture).convert("RGB"))
    palette = tintsort.quantize(pixels, "oct", refined=True, threads=1)
    rows = {
        "palette, box split": lambda t: tintsort.quantize(pixels, "oct", threads=t),
        "palette, box split refined": lambda t: tintsort.quantize(pixels, "oct", refined=True, threads=t),
        "remap": lambda t: tintsort.remap(pixels, palette, False, threads=t),
        "Floyd-Steinberg": lambda t: tintsort.remap(pixels, palette, True, threads=t),
        "damped diffusion": lambda t: tintsort.remap(pixels, palette, "damped", threads=t),
        "tintsort program (PNG in and out)": lambda t: subprocess.run(
            [program, "--threads", str(t), "--force", "-q", "-o", out, png], check=True),
    }
    table = {name: [best(lambda: call(t)) for t in THREADS] for name, call in rows.items()}
    print(f"\n### Time against threads: {os.path.basename(picture)}, seconds (best of {RUNS})\n")
    print("| | " + " | ".join(f"{t} thread{'s' if t > 1 else ''}" for t in THREADS) + " |")
    print("|---|" + "---:|" * len(THREADS))
    for name, times in table.items():
        print(f"| {name} | " + " | ".join(f"{s:.3f}" for s in times) + " |")
    return table


def plot(table, path, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4.2))
    for name, times in table.items():
        axes.plot(THREADS, times, marker="o", label=name)
    axes.set_xscale("log", base=2)
    axes.set_yscale("log")
    axes.set_xticks(THREADS, [str(t) for t in THREADS])
    axes.set_xlabel("threads")
    axes.set_ylabel("seconds")
    axes.set_title(title)
    axes.legend(fontsize=8)
    axes.grid(True, which="both", alpha=0.3)
    figure.tight_layout()
    figure.savefig(path, dpi=100)


def against_pillow(pictures):
    print("\n### In one Python process, 2560x1600 photographs, seconds (best of %d)\n" % RUNS)
    print("| photograph | Pillow FASTOCTREE | oct, no dither, classic: 4 threads | 1 thread "
          "| defaults: 4 threads | 1 thread |")
    print("|---|---:|---:|---:|---:|---:|")
    ratios = {"classic4": [], "classic1": [], "default4": [], "default1": []}
    for picture in pictures:
        image = Image.open(picture).convert("RGB")
        image.load()
        pillow = best(lambda: image.quantize(256, method=Image.Quantize.FASTOCTREE))
        times = {
            "classic4": best(lambda: tintsort.quantize_image(image, method="oct", dither=False, classic=True, threads=4)),
            "classic1": best(lambda: tintsort.quantize_image(image, method="oct", dither=False, classic=True, threads=1)),
            "default4": best(lambda: tintsort.quantize_image(image, threads=4)),
            "default1": best(lambda: tintsort.quantize_image(image, threads=1)),
        }
        for key, value in times.items():
            ratios[key].append(value / pillow)
        name = os.path.basename(picture).rsplit("-", 1)[0]
        print(f"| {name} | {pillow:.3f} | " + " | ".join(f"{times[k]:.3f}" for k in ratios) + " |")
    print("| median ratio to Pillow | 1 | " + " | ".join(f"{np.median(v):.2f}x" for v in ratios.values()) + " |")


def python_stages(pictures):
    """Where quantize_image's time goes, by the calls it makes: the image's
    bytes (numpy's view of a Pillow image, which Pillow makes by tobytes), the
    palette and the remap on those bytes, and the rest (arguments, the "P"
    image)."""
    stages = ("bytes", "palette", "remap", "rest")
    print("\n### Where quantize_image(method=\"oct\", dither=False, classic=True) spends its time, "
          "ms (median over the photographs of the best of %d)\n" % RUNS)
    print("| threads | whole | " + " | ".join(stages) + " | Pillow FASTOCTREE |")
    print("|---:|---:|" + "---:|" * (len(stages) + 1))
    for threads in (1, 4):
        rows = []
        for picture in pictures:
            image = Image.open(picture).convert("RGB")
            image.load()
            pixels = np.asarray(image)
            palette = tintsort.quantize(pixels, "oct", threads=threads)
            whole = best(lambda: tintsort.quantize_image(image, method="oct", dither=False, classic=True,
                                                         threads=threads))
            parts = [best(lambda: np.asarray(image)),
                     best(lambda: tintsort.quantize(pixels, "oct", threads=threads)),
                     best(lambda: tintsort.remap(pixels, palette, False, threads=threads))]
            pillow = best(lambda: image.quantize(256, method=Image.Quantize.FASTOCTREE))
            rows.append([whole] + parts + [whole - sum(parts), pillow])
        medians = np.median(np.array(rows), axis=0) * 1000
        print(f"| {threads} | " + " | ".join(f"{m:.1f}" for m in medians) + " |")


def against_pngquant(picture, png, program, work):
    processors = str(len(os.sched_getaffinity(0)))
    runs = {
        "tintsort (box split refined, damped)": [program, "--force", "-q", "-o", f"{work}/oct.png", png],
        "tintsort --method neu (damped)": [program, "--method", "neu", "--force", "-q", "-o", f"{work}/neu.png", png],
        "pngquant 256 (Floyd-Steinberg)": ["pngquant", "--force", "--output", f"{work}/pq.png", "256", png],
    }
    times = {name: program_time(command) for name, command in runs.items()}
    pixels = np.asarray(Image.open(picture).convert("RGB"))
    palette = tintsort.quantize(pixels, "oct", refined=True, threads=0)
    network = tintsort.quantize(pixels, "neu", threads=0)
    stages = {
        "box split": best(lambda: tintsort.quantize(pixels, "oct", threads=0)),
        "box split and refinement": best(lambda: tintsort.quantize(pixels, "oct", refined=True, threads=0)),
        "network training": best(lambda: tintsort.quantize(pixels, "neu", threads=0)),
        "damped remap (box split's palette)": best(lambda: tintsort.remap(pixels, palette, "damped", threads=0)),
        "damped remap (network's palette)": best(lambda: tintsort.remap(pixels, network, "damped", threads=0)),
    }
    print(f"\n### Whole runs on {os.path.basename(picture)} as PNG, {processors} processors, seconds (best of {RUNS})\n")
    print("| run | seconds | against pngquant |")
    print("|---|---:|---:|")
    for name, seconds in times.items():
        print(f"| {name} | {seconds:.3f} | {seconds / times['pngquant 256 (Floyd-Steinberg)']:.2f}x |")
    print("\nThe library's stages in this process, all processors:\n")
    print("| stage | seconds |")
    print("|---|---:|")
    for name, seconds in stages.items():
        print(f"| {name} | {seconds:.3f} |")


def program_against_threads(picture, png, program, stages, work, plot_path):
    jpeg = os.path.join(work, "in.jpg")
    Image.open(picture).save(jpeg, quality=95)
    out = os.path.join(work, "out.png")

    def run(method, source):
        return lambda t: subprocess.run([program, "--method", method, "--threads", str(t), "--force", "-q", "-o", out,
                                         source], check=True)

    def pngquant(t):
        environment = dict(os.environ, OMP_NUM_THREADS=str(t))
        subprocess.run(["pngquant", "--force", "--output", os.path.join(work, "pq.png"), "256", png], check=True,
                       env=environment)

    rows = {
        "tintsort, PNG in (box split refined, damped)": run("oct", png),
        "tintsort, JPEG in (box split refined, damped)": run("oct", jpeg),
        "tintsort --method neu, PNG in (damped)": run("neu", png),
        "tintsort --method neu, JPEG in (damped)": run("neu", jpeg),
        "pngquant 256, PNG in (Floyd-Steinberg)": pngquant,
    }
    table = {name: [best(lambda: call(t)) for t in THREADS] for name, call in rows.items()}
    name = os.path.basename(picture).rsplit("-", 1)[0]
    print(f"\n### The program's whole run against threads: {name}, 5120x2880, seconds (best of {RUNS})\n")
    print("| run | " + " | ".join(f"{t} thread{'s' if t > 1 else ''}" for t in THREADS) + " |")
    print("|---|" + "---:|" * len(THREADS))
    reference = table["pngquant 256, PNG in (Floyd-Steinberg)"]
    for row, times in table.items():
        print(f"| {row} | " + " | ".join(f"{s:.3f}" for s in times) + " |")
    for row, times in table.items():
        if not row.startswith("pngquant"):
            print(f"| {row}: against pngquant | " + " | ".join(f"{s / r:.2f}x" for s, r in zip(times, reference)) + " |")
    plot(table, plot_path, f"{name}, 5120x2880: the whole run")
    print(f"\n### Where the program's time goes: {name}, 5120x2880, PNG in, seconds\n")
    sys.stdout.flush()
    subprocess.run([stages, png, str(RUNS)] + [str(t) for t in THREADS], check=True)
    print("\nThe same, JPEG in (quality 95):\n")
    sys.stdout.flush()
    subprocess.run([stages, jpeg, str(RUNS)] + [str(t) for t in THREADS], check=True)


def main():
    pictures_dir, build, plot_path = sys.argv[1:4]
    program_only = "--program" in sys.argv[4:]
    python_only = "--python" in sys.argv[4:]
    program = os.path.join(build, "tintsort")
    large = sorted(glob.glob(os.path.join(pictures_dir, "*-5120x2880.bmp")))
    medium = sorted(glob.glob(os.path.join(pictures_dir, "*-2560x1600.bmp")))
    picture = next((p for p in large if "Kleiber" in p), large[0])
    with open("/proc/loadavg") as load:
        print(f"load average at the start: {load.read().split()[0]}; processors: {len(os.sched_getaffinity(0))}")
    if python_only:
        against_pillow(medium)
        python_stages(medium)
        with open("/proc/loadavg") as load:
            print(f"\nload average at the end: {load.read().split()[0]}")
        return
    with tempfile.TemporaryDirectory() as work:
        png = os.path.join(work, "in.png")
        Image.open(picture).save(png, compress_level=1)
        if not program_only:
            table = against_threads(picture, png, program, os.path.join(work, "out.png"))
            plot(table, plot_path, os.path.basename(picture).rsplit("-", 1)[0] + ", 5120x2880")
            against_pillow(medium)
            against_pngquant(picture, png, program, work)
        program_against_threads(picture, png, program, os.path.join(build, "bench", "bench_program_stages"), work,
                                plot_path.removesuffix(".png") + "-program.png")
    with open("/proc/loadavg") as load:
        print(f"\nload average at the end: {load.read().split()[0]}")


if __name__ == "__main__":
    main()
