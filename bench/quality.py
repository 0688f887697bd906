# SPDX-License-Identifier: MIT
"""The quality benchmark: tintsort's settings beside pngquant and Pillow on
folders of pictures, each tool run alone on one core.

    /usr/bin/python3 bench/quality.py [options] FOLDER...

Each folder is a group (for example photos/ and synthetic/ from
bench/quality_pictures.sh); every PNG, JPEG or BMP in it is a picture, read
as 8-bit RGB (alpha dropped) and written once as a PNG and a 24-bit BMP for
the tools. For each picture and tool it prints PSNR, SSIM, PSNR after a blur
of sigma 1, the specks, the 99.9th percentile of the largest channel error,
the output's colours, file size and wall time (the whole process: decoding,
quantizing, encoding), then each group's means and totals, and draws mean
PSNR and SSIM against total time (--chart).

  --tintsort PATH     the tintsort program (default build/tintsort)
  --tool NAME=CMD     one more tool; CMD may use {png}, {bmp} (the input as
                      PNG or BMP) and {out} (an output path ending in .png;
                      write {out} with another extension in CMD to change it)
  --only REGEX        only the tools whose names match
  --runs N            runs of each tool, the fastest timed (default 1)
  --cpu N             the core every tool runs on (default the last)
  --workers N         processes measuring outputs while tools run (default 2)
  --json FILE         also write every figure; --load FILE prints and draws
                      from such a file instead of running
  --chart FILE.png    the chart, for the group named by --chart-group
                      (default the first folder)
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quality_measures import measure  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
PILLOW = PYTHON + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).quantize(256{}).save(sys.argv[2])' {{png}} {{out}}"
PICTURE_ENDINGS = (".png", ".jpg", ".jpeg", ".bmp")
REFERENCE = "pngquant"  # time ratios are against pngquant's default


def default_tools(tintsort):
    run = f"{shlex.quote(tintsort)} -q -j 1 --force -o {{out}}"
    pngquant = "pngquant --force --output {out}"
    return [
        ("tintsort", f"{run} {{png}}"),
        ("tintsort --nofs", f"{run} --nofs {{png}}"),
        ("tintsort --dither fs", f"{run} --dither fs {{png}}"),
        ("tintsort --classic", f"{run} --classic {{png}}"),
        ("tintsort --classic --nofs", f"{run} --classic --nofs {{png}}"),
        ("pngquant", f"{pngquant} 256 {{png}}"),
        ("pngquant --nofs", f"{pngquant} --nofs 256 {{png}}"),
        ("pngquant --speed 1", f"{pngquant} --speed 1 256 {{png}}"),
        ("Pillow quantize", PILLOW.format("")),
        ("Pillow quantize, no dither", PILLOW.format(", dither=Image.Dither.NONE")),
    ]


def pictures_of(folder):
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(PICTURE_ENDINGS))
    return [os.path.join(folder, n) for n in names]


def run_tool(command, cpu, runs):
    """The fastest of `runs` wall times of one command pinned to `cpu`."""
    env = dict(os.environ, OMP_NUM_THREADS="1")
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["taskset", "-c", str(cpu), "sh", "-c", command], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def rgb(path):
    return numpy.asarray(Image.open(path).convert("RGB"))


def measure_files(source, output):
    figures = measure(rgb(source), rgb(output))
    figures["size"] = os.path.getsize(output)
    os.remove(output)
    return figures


def run(args, work):
    tools = default_tools(args.tintsort) + [tuple(t.split("=", 1)) for t in args.tool]
    tools = [t for t in tools if re.search(args.only, t[0])]
    results = []
    pending = []
    with concurrent.futures.ProcessPoolExecutor(args.workers) as pool:
        for folder in args.folders:
            group = os.path.basename(os.path.normpath(folder))
            for picture in pictures_of(folder):
                name = os.path.splitext(os.path.basename(picture))[0]
                png, bmp = os.path.join(work, name + ".png"), os.path.join(work, name + ".bmp")
                source = Image.open(picture).convert("RGB")
                source.save(png)
                source.save(bmp)
                print(f"{group}/{name}: {source.width}x{source.height}", file=sys.stderr)
                for index, (tool, template) in enumerate(tools):
                    command = template.replace("{png}", shlex.quote(png)).replace("{bmp}", shlex.quote(bmp))
                    out = re.search(r"\{out\}(\.\w+)?", command)
                    path = os.path.join(work, f"{name}-out{index}" + (out.group(1) or ".png"))
                    command = command[:out.start()] + shlex.quote(path) + command[out.end():]
                    seconds = run_tool(command, args.cpu, args.runs)
                    row = {"group": group, "picture": name, "pixels": source.width * source.height, "tool": tool,
                           "time": seconds}
                    pending.append((row, pool.submit(measure_files, png, path)))
                # The sources of earlier pictures stay until their outputs are measured.
        for row, figures in pending:
            row.update(figures.result())
            results.append(row)
    return results


def tool_order(results):
    return list(dict.fromkeys(r["tool"] for r in results))


def print_pictures(results):
    print("| picture | tool | PSNR | SSIM | blurred PSNR | specks % | p99.9 | colours | KiB | s |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in results:
        print(f"| {r['group']}/{r['picture']} | {r['tool']} | {r['psnr']:.2f} | {r['ssim']:.4f} | "
              f"{r['blurred_psnr']:.2f} | {100 * r['specks']:.2f} | {r['p999']:.0f} | {r['colours']} | "
              f"{r['size'] / 1024:.0f} | {r['time']:.2f} |")


def summary(results, group):
    rows = [r for r in results if r["group"] == group]
    reference = {r["picture"]: r for r in rows if r["tool"] == REFERENCE}
    table = {}
    for tool in tool_order(rows):
        mine = [r for r in rows if r["tool"] == tool]
        finite = [min(r["psnr"], 99.0) for r in mine]  # a lossless picture counts as 99 dB
        entry = {
            "psnr": numpy.mean(finite),
            "worst": min(finite),
            "ssim": numpy.mean([r["ssim"] for r in mine]),
            "blurred_psnr": numpy.mean([min(r["blurred_psnr"], 99.0) for r in mine]),
            "specks": numpy.mean([r["specks"] for r in mine]),
            "p999": numpy.mean([r["p999"] for r in mine]),
            "size": sum(r["size"] for r in mine),
            "time": sum(r["time"] for r in mine),
        }
        if len(reference) == len(mine):
            entry["ratio"] = entry["time"] / sum(reference[r["picture"]]["time"] for r in mine)
        table[tool] = entry
    return table


def print_summary(results, group):
    count = len({r["picture"] for r in results if r["group"] == group})
    print(f"\n## {group}: {count} pictures, means (PSNR capped at 99 dB for lossless), totals of size and time\n")
    print(f"| tool | PSNR | worst PSNR | SSIM | blurred PSNR | specks % | p99.9 | MiB | s | time / {REFERENCE} |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for tool, e in summary(results, group).items():
        ratio = f"{e['ratio']:.2f}" if "ratio" in e else "-"
        print(f"| {tool} | {e['psnr']:.2f} | {e['worst']:.2f} | {e['ssim']:.4f} | {e['blurred_psnr']:.2f} | "
              f"{100 * e['specks']:.2f} | {e['p999']:.1f} | {e['size'] / 2**20:.2f} | {e['time']:.1f} | {ratio} |")


def draw_chart(results, group, path):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    table = summary(results, group)
    figure, axes = pyplot.subplots(1, 2, figsize=(12, 5))
    for axis, key, label in ((axes[0], "psnr", "mean PSNR (dB)"), (axes[1], "ssim", "mean SSIM")):
        # Labels alternate above and below their points, in the order of the values: close ones part.
        ranked = sorted(table.items(), key=lambda item: item[1][key])
        for rank, (tool, e) in enumerate(ranked):
            colour = "tab:orange" if tool.startswith("pngquant") else "tab:green" if tool.startswith(
                "Pillow") else "tab:blue"
            axis.scatter(e["time"], e[key], color=colour)
            axis.annotate(tool, (e["time"], e[key]), fontsize=8, xytext=(5, 4 if rank % 2 else -10),
                          textcoords="offset points")
        axis.set_xscale("log")
        axis.set_xlabel(f"total time over the {group}, one core (s)")
        axis.set_ylabel(label)
        axis.grid(True, alpha=0.3)
    figure.suptitle(f"Quality against time: {group}")
    figure.tight_layout()
    figure.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--tintsort", default=os.path.join(REPO, "build", "tintsort"))
    parser.add_argument("--tool", action="append", default=[])
    parser.add_argument("--only", default="")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--json")
    parser.add_argument("--load")
    parser.add_argument("--chart")
    parser.add_argument("--chart-group")
    parser.add_argument("--pictures", action="store_true", help="also print every picture's row")
    args = parser.parse_args()
    if args.load:
        results = json.load(open(args.load))
    else:
        with tempfile.TemporaryDirectory() as work:
            results = run(args, work)
    if args.json:
        json.dump(results, open(args.json, "w"), indent=1)
    if args.pictures:
        print_pictures(results)
    for group in dict.fromkeys(r["group"] for r in results):
        print_summary(results, group)
    if args.chart:
        draw_chart(results, args.chart_group or results[0]["group"], args.chart)


if __name__ == "__main__":
    main()
