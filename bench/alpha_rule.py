# SPDX-License-Identifier: MIT
"""The distance of colours with alpha, chosen by measure: on RGBA pictures
(Oxygen icons at 256x256, and generated fades, shadows and sprite sheets),
the library's palette of N colours, each translucent pixel mapped to the
nearest translucent entry by three candidate distances, and the mean PSNR of
the composites over black and over white.

    alpha_rule.py LIBTINTSORT.so [COLOURS]
"""
import ctypes
import glob
import sys

import numpy as np
from PIL import Image


class Img(ctypes.Structure):
    _fields_ = [("pixels", ctypes.c_void_p), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("stride", ctypes.c_ssize_t), ("layout", ctypes.c_int32)]


class Pal(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("entries", ctypes.c_uint8 * 1024)]


def library_palette(lib, rgba, colours):
    data = np.ascontiguousarray(rgba)
    image = Img(data.ctypes.data, data.shape[1], data.shape[0], data.shape[1] * 4, 4)
    palette = Pal()
    assert lib.tintsort_quantize_palette(ctypes.byref(image), 1, 0, colours, None, ctypes.byref(palette)) == 0
    entries = np.frombuffer(bytes(palette.entries), np.uint8).reshape(256, 4)[: palette.count]
    indexes = np.zeros(data.shape[:2], np.uint8)
    assert lib.tintsort_remap_palette(ctypes.byref(image), ctypes.byref(palette), 0, None, indexes.ctypes.data) == 0
    return entries.astype(np.int64), indexes


def composites(rgba):
    c, a = rgba[..., :3].astype(np.float64), rgba[..., 3:4].astype(np.float64) / 255
    return c * a, c * a + 255 * (1 - a)


def psnr(x, y):
    mse = np.mean((x - y) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255**2 / mse)


def mean_psnr(original, mapped):
    (b1, w1), (b2, w2) = composites(original), composites(mapped)
    return (psnr(b1, b2) + psnr(w1, w2)) / 2


def distances(pixels, entries):
    """Candidate distances, pixels x entries."""
    p, e = pixels[:, None, :], entries[None, :, :]
    pa, ea = p[..., 3:4], e[..., 3:4]
    black = p[..., :3] * pa - e[..., :3] * ea
    white = black - 255 * (pa - ea)
    straight = ((p - e) ** 2).sum(-1)
    premultiplied = (black**2).sum(-1) + 255**2 * ((pa - ea) ** 2).sum(-1)
    both = (black**2).sum(-1) + (white**2).sum(-1)
    return {"straight RGBA": straight, "premultiplied + alpha": premultiplied, "both composites": both}


def generated():
    y, x = np.mgrid[0:128, 0:256]
    fade = np.dstack([x, 255 - x, np.full_like(x, 90), x]).astype(np.uint8)
    r = np.hypot(x % 64 - 32, y % 64 - 32)
    shadow_a = np.clip(200 - 6 * r, 0, 255)
    disc = r < 20
    sprite = np.dstack([np.where(disc, 40 + 3 * (x % 64), 15), np.where(disc, 200 - 2 * (y % 64), 15),
                        np.where(disc, 120, 30), np.where(disc, 255, shadow_a)]).astype(np.uint8)
    return [("fade", fade), ("sprite sheet with shadows", sprite)]


def main():
    lib = ctypes.CDLL(sys.argv[1])
    colours = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    pictures = [(path, np.asarray(Image.open(path).convert("RGBA")))
                for path in sorted(glob.glob("/usr/share/icons/oxygen/base/256x256/*/*.png"))[::12]]
    pictures += generated()
    totals = {}
    for name, rgba in pictures:
        entries, indexes = library_palette(lib, rgba, colours)
        mapped = entries[indexes]
        flat = rgba.reshape(-1, 4).astype(np.int64)
        translucent = (flat[:, 3] > 0) & (flat[:, 3] < 255)
        chosen = np.flatnonzero((entries[:, 3] > 0) & (entries[:, 3] < 255))
        if chosen.size == 0 or not translucent.any():
            continue
        for rule, d in distances(flat[translucent], entries[chosen]).items():
            out = mapped.reshape(-1, 4).copy()
            # Ties to the highest index, as the library.
            out[translucent] = entries[chosen[d.shape[1] - 1 - np.argmin(d[:, ::-1], axis=1)]]
            totals.setdefault(rule, []).append(mean_psnr(rgba, out.reshape(rgba.shape)))
    print(f"{len(next(iter(totals.values())))} pictures with translucent pixels, {colours} colours")
    for rule, values in totals.items():
        print(f"{rule:24s} mean composite PSNR {np.mean(values):6.2f} dB")


if __name__ == "__main__":
    main()
