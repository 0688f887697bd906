# SPDX-License-Identifier: MIT
"""Pictures with alpha beside pngquant (default and --nofs), one thread, 256
colours: mean composite PSNR over black and white, total PNG bytes, the
fully transparent and opaque pixels kept, time. tintsort's PNGs are written
by Pillow from the library's palette and indexes (mode P with tRNS), whose
time is the library's calls, and by the tintsort program beside the library
(both whole runs, as pngquant's). The library runs with the clients'
defaults (exact colours, the box split refined, damped diffusion) and
without them. The pictures: Oxygen icons of 32x32 to 256x256, fades and
sprite sheets made here.

    alpha_compare.py LIBTINTSORT.so [CPU [PROGRAM]]

The whole runs are pinned to CPU (2 by default); pin this script to the same one.
PROGRAM, another build's tintsort program (before a change, say), runs beside
in the same run, each picture in turn.
"""
import glob
import io
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from alpha_rule import Img, Pal, generated, mean_psnr  # noqa: E402
import ctypes  # noqa: E402


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("sample_factor", ctypes.c_int32), ("progress", ctypes.c_void_p),
                ("progress_user", ctypes.c_void_p), ("exact_colors", ctypes.c_int32),
                ("refine_passes", ctypes.c_int32)]


def options(refined):
    """The clients' defaults (exact colours, 64 passes), or neither."""
    return Options(ctypes.sizeof(Options), 1, None, None, 1 if refined else 0, 64 if refined else 0)


def tintsort(lib, rgba, method, dither, refined):
    data = np.ascontiguousarray(rgba)
    image = Img(data.ctypes.data, data.shape[1], data.shape[0], data.shape[1] * 4, 4)
    palette = Pal()
    indexes = np.zeros(data.shape[:2], np.uint8)
    chosen = options(refined)
    start, cpu = time.perf_counter(), time.process_time()
    assert lib.tintsort_quantize_palette(ctypes.byref(image), 1, method, 256, ctypes.byref(chosen),
                                         ctypes.byref(palette)) == 0
    assert lib.tintsort_remap_palette(ctypes.byref(image), ctypes.byref(palette), dither, None, indexes.ctypes.data) == 0
    spent = time.perf_counter() - start, time.process_time() - cpu
    entries = np.frombuffer(bytes(palette.entries), np.uint8).reshape(256, 4)[: palette.count]
    # Translucent and transparent entries first, so that tRNS is short.
    order = np.argsort(entries[:, 3] == 255, kind="stable")
    inverse = np.argsort(order)
    out = Image.fromarray(inverse[indexes].astype(np.uint8), "P")
    out.putpalette(entries[order, :3].reshape(-1).tolist())
    alphas = entries[order, 3]
    keep = int(np.flatnonzero(alphas != 255).max()) + 1 if (alphas != 255).any() else 0
    buffer = io.BytesIO()
    if keep:
        out.save(buffer, "PNG", optimize=True, transparency=bytes(alphas[:keep].tolist()))
    else:
        out.save(buffer, "PNG", optimize=True)
    return buffer.getvalue(), spent


def children_cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


CPU = sys.argv[2] if len(sys.argv) > 2 else "2"
OTHER = sys.argv[3] if len(sys.argv) > 3 else None


def whole_run(command, **given):
    """A whole run's output, wall-clock time and processor time (the machine
    may be shared: the processor time is the steadier figure)."""
    start, cpu = time.perf_counter(), children_cpu()
    result = subprocess.run(["taskset", "-c", CPU, *command], capture_output=True, check=True, **given)
    return result.stdout, (time.perf_counter() - start, children_cpu() - cpu)


def program(binary, path, extra):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.png")
        _, spent = whole_run([binary, "-j", "1", "-q", "--method", "oct", *extra, "-o", out, path])
        return open(out, "rb").read(), spent


def pngquant(path, extra):
    with open(path, "rb") as given:
        return whole_run(["pngquant", "256", *extra, "-"], stdin=given)


def main():
    lib = ctypes.CDLL(sys.argv[1])
    binary = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[1]))), "tintsort")
    paths = []
    for size, step in (("32x32", 24), ("64x64", 12), ("128x128", 12), ("256x256", 6)):
        paths += sorted(glob.glob(f"/usr/share/icons/oxygen/base/{size}/*/*.png"))[::step]
    with tempfile.TemporaryDirectory() as folder:
        for name, rgba in generated():
            paths.append(os.path.join(folder, name.replace(" ", "_") + ".png"))
            Image.fromarray(rgba, "RGBA").save(paths[-1])
        tools = {
            "tintsort defaults (damped)": lambda p, a: tintsort(lib, a, 0, 2, True),
            "tintsort defaults, Floyd-Steinberg": lambda p, a: tintsort(lib, a, 0, 1, True),
            "tintsort defaults, no dither": lambda p, a: tintsort(lib, a, 0, 0, True),
            "tintsort box split unrefined (damped)": lambda p, a: tintsort(lib, a, 0, 2, False),
            "tintsort box split unrefined, no dither": lambda p, a: tintsort(lib, a, 0, 0, False),
            "tintsort program, box split": lambda p, a: program(binary, p, []),
            "tintsort program, box split --nofs": lambda p, a: program(binary, p, ["--nofs"]),
            **({"other tintsort program, box split": lambda p, a: program(OTHER, p, []),
                "other tintsort program, box split --nofs": lambda p, a: program(OTHER, p, ["--nofs"])} if OTHER else {}),
            "pngquant": lambda p, a: pngquant(p, []),
            "pngquant --nofs": lambda p, a: pngquant(p, ["--nofs"]),
        }
        rows = {tool: [[], 0, 0, 0, 0.0, 0.0] for tool in tools}
        zero = opaque = 0
        for path in paths:
            rgba = np.asarray(Image.open(path).convert("RGBA"))
            zero += int((rgba[..., 3] == 0).sum())
            opaque += int((rgba[..., 3] == 255).sum())
            for tool, run in tools.items():
                data, spent = run(path, rgba)
                back = np.asarray(Image.open(io.BytesIO(data)).convert("RGBA"))
                row = rows[tool]
                row[0].append(mean_psnr(rgba, back))
                row[1] += len(data)
                row[2] += int(((rgba[..., 3] == 0) & (back[..., 3] == 0)).sum())
                row[3] += int(((rgba[..., 3] == 255) & (back[..., 3] == 255)).sum())
                row[4] += spent[0]
                row[5] += spent[1]
    print(f"{len(paths)} pictures; {zero} fully transparent and {opaque} opaque pixels\n")
    print("| tool | mean composite PSNR (dB) | total bytes | transparent kept | opaque kept | time (s) | processor time (s) |")
    print("|---|---|---|---|---|---|---|")
    for tool, (values, size, kept0, kept255, spent, cpu) in rows.items():
        print(f"| {tool} | {np.mean(values):.2f} | {size} | {kept0} | {kept255} | {spent:.2f} | {cpu:.2f} |")


if __name__ == "__main__":
    main()
