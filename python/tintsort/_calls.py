# SPDX-License-Identifier: MIT
"""The three calls: a palette from a picture, a picture mapped to a palette,
and both at once as a Pillow image in mode "P"."""

from __future__ import annotations

import ctypes
from typing import Literal, Union

import numpy as np
from PIL import Image as PILImage

from . import _library
from ._pixels import ImageLike, Pixels, has_transparent_pixels, pixels

Method = Literal["neu", "oct"]
#: ``True``/``False``, Pillow's ``Image.Dither.FLOYDSTEINBERG``/``NONE``, or
#: ``"damped"``.
Dither = Union[bool, int, Literal["damped"]]

_METHODS = {"neu": _library.METHOD_NETWORK, "oct": _library.METHOD_BOX_SPLIT}
# Pillow's Image.Dither values that have an equal here.
_PILLOW_DITHER = {
    int(PILImage.Dither.NONE): _library.DITHER_NONE,
    int(PILImage.Dither.FLOYDSTEINBERG): _library.DITHER_FLOYD_STEINBERG,
}


def _method(method: str) -> int:
    try:
        return _METHODS[method]
    except (KeyError, TypeError):
        raise ValueError(f'method must be "neu" or "oct", not {method!r}') from None


def _dither(dither: Dither) -> int:
    if isinstance(dither, (bool, np.bool_)):
        return _library.DITHER_FLOYD_STEINBERG if dither else _library.DITHER_NONE
    if isinstance(dither, int) and dither in _PILLOW_DITHER:
        return _PILLOW_DITHER[dither]
    if dither == "damped":
        return _library.DITHER_DAMPED
    raise ValueError(
        f'dither must be True, False, "damped", Image.Dither.FLOYDSTEINBERG or Image.Dither.NONE, not {dither!r}'
    )


def _palette(palette: np.ndarray, alpha: bool = False) -> np.ndarray:
    entries = np.asarray(palette)
    widths = (3, 4) if alpha else (3,)
    if entries.ndim != 2 or entries.shape[1] not in widths or not 1 <= entries.shape[0] <= _library.PALETTE_SIZE:
        shape = "(entries, 3) or (entries, 4)" if alpha else "(entries, 3)"
        raise ValueError(
            f"palette must have the shape {shape} with 1 to {_library.PALETTE_SIZE} entries, not {entries.shape}"
        )
    if entries.dtype != np.uint8:
        raise ValueError(f"palette must be an array of uint8, not of {entries.dtype}")
    return np.ascontiguousarray(entries)


def _bytes(array: np.ndarray) -> ctypes._Pointer:
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8))


def _colors(colors: int) -> int:
    if isinstance(colors, (bool, np.bool_)) or not isinstance(colors, (int, np.integer)) or not (
        _library.MIN_COLORS <= colors <= _library.MAX_COLORS
    ):
        raise ValueError(
            f"colors must be an integer from {_library.MIN_COLORS} to {_library.MAX_COLORS}, not {colors!r}"
        )
    return int(colors)


def _threads(threads: int) -> int:
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, (int, np.integer)) or not (
        0 <= threads <= _library.MAX_THREADS
    ):
        raise ValueError(f"threads must be an integer from 0 to {_library.MAX_THREADS}, not {threads!r}")
    return int(threads)


def _quantize(
    source: Pixels, method: int, sample_factor: int, colors: int, refined: bool, alpha: bool = False, threads: int = 0
) -> np.ndarray:
    built = _library.Palette()
    options = _library.options(sample_factor)
    options.threads = threads
    if refined:
        options.exact_colors = 1
        options.refine_passes = _library.REFINE_PASSES
    _library.check(
        _library.lib.tintsort_quantize_palette(
            ctypes.byref(source.image), 1, method, colors, ctypes.byref(options), ctypes.byref(built)
        )
    )
    return np.ctypeslib.as_array(built.entries)[: built.count, : 4 if alpha else 3].copy()


def _remap(source: Pixels, entries: np.ndarray, mode: int, threads: int = 0) -> np.ndarray:
    indexes = np.empty(source.shape, np.uint8)
    options = _library.options()
    options.threads = threads
    if entries.shape[1] == 4:
        palette = _library.Palette()
        palette.count = len(entries)
        np.ctypeslib.as_array(palette.entries)[: len(entries)] = entries
        status = _library.lib.tintsort_remap_palette(
            ctypes.byref(source.image), ctypes.byref(palette), mode, ctypes.byref(options), _bytes(indexes)
        )
    else:
        status = _library.lib.tintsort_remap(
            ctypes.byref(source.image), _bytes(entries), len(entries), mode, ctypes.byref(options), _bytes(indexes)
        )
    _library.check(status)
    return indexes


def quantize(
    image: ImageLike,
    method: Method = "neu",
    sample_factor: int = 1,
    colors: int = 256,
    refined: bool = False,
    alpha: bool = False,
    threads: int = 0,
) -> np.ndarray:
    """Builds a palette of `colors` entries (2 to 256) from the pixels of `image`.

    `image` is a numpy array of uint8 with the shape (height, width, 3) or
    (height, width, 4), red first, any strides (a fourth channel is ignored),
    or a Pillow image of any mode (taken as ``convert("RGB")`` gives it; 16-bit
    grey modes "I" and "I;16" by each sample's high byte, as the tintsort
    program reads a 16-bit PNG).
    `method` is ``"neu"`` (the network, at 256 colours as ``tintsort-neu``) or
    ``"oct"`` (the box split, at 256 as ``tintsort-oct``). `sample_factor`
    (1 to 30, network only): 1 trains on every pixel, as the programs do; a
    factor n on about one pixel in n, faster and coarser. Fewer than 256
    `colors` give the palette ``tintsort --classic --colors`` builds.
    `refined` turns on exact colours (a picture of at most `colors` colours
    gets exactly its own, in order of first appearance) and refinement (64
    passes at most towards the means of the pixels nearest to each entry), as
    the ``tintsort`` program builds its palettes by default; the exact rules
    are in the library's header, tintsort.h.

    Returns an array of uint8 with the shape (colors, 3), fewer rows for an
    exact palette: red, green and blue of each entry, which may repeat unless
    exact. With `alpha` a fourth channel (or a Pillow image's transparency) is
    read as alpha and the shape is (colors, 4), the fourth column alpha:
    0,0,0,0 first when some pixel is transparent, then the translucent
    entries, then the opaque ones (the rules are in tintsort.h; with
    `refined`, exact colours count colour and alpha, and each class is
    refined apart). `threads` (0 to 64):
    the threads the call may run on, 0 (the default, as the ``tintsort``
    program gives a single picture) as many as the machine has; every count
    gives the same bytes. Raises ValueError for bad arguments and MemoryError
    when memory runs out.
    """
    chosen = _method(method)
    count = _colors(colors)
    if not isinstance(sample_factor, (int, np.integer)) or not (
        _library.MIN_SAMPLE_FACTOR <= sample_factor <= _library.MAX_SAMPLE_FACTOR
    ):
        raise ValueError(
            f"sample_factor must be an integer from {_library.MIN_SAMPLE_FACTOR} to "
            f"{_library.MAX_SAMPLE_FACTOR}, not {sample_factor!r}"
        )
    return _quantize(pixels(image, alpha), chosen, int(sample_factor), count, bool(refined), alpha, _threads(threads))


def remap(
    image: ImageLike, palette: np.ndarray, dither: Dither = False, alpha: bool = False, threads: int = 0
) -> np.ndarray:
    """Maps every pixel of `image` to the index of a palette entry.

    `image` is taken as by :func:`quantize`. `palette` is an array of uint8
    with the shape (entries, 3), 1 to 256 entries. Without `dither` each pixel
    gets its nearest entry (least squared distance, the highest index among
    equally near ones), exactly as the programs map; with it the error is
    diffused Floyd-Steinberg fashion. Pillow's ``Image.Dither.NONE`` and
    ``FLOYDSTEINBERG`` are taken too. ``"damped"`` diffuses less: a pixel
    close to an entry keeps it unless the picture is smooth around it, and of
    the error reaching a pixel a few levels count whole (one where the picture
    has a grain of its own) and the rest is damped and limited; a pixel of
    grain (off the mean of its neighbours in a flat area) keeps an entry a few
    levels away (the exact rule is in the library's header, tintsort.h).
    With `alpha` the image's fourth channel is alpha and the palette may have
    a fourth column of alpha: transparent pixels then map to a transparent
    entry, opaque ones to opaque entries, and diffusion stays within each.
    `threads` as in :func:`quantize`.

    Returns an array of uint8 with the shape (height, width). Raises
    ValueError for bad arguments and MemoryError when memory runs out.
    """
    entries = _palette(palette, alpha)
    mode = _dither(dither)
    return _remap(pixels(image, alpha), entries, mode, _threads(threads))


def quantize_image(
    image: ImageLike,
    colors: int = 256,
    method: Method | None = None,
    dither: Dither | None = None,
    classic: bool = False,
    threads: int = 0,
) -> PILImage.Image:
    """A picture reduced to `colors` colours, as a Pillow image in mode "P".

    Takes the first argument and keyword names of Pillow's ``Image.quantize``:
    ``im.quantize(64, dither=...)`` becomes
    ``tintsort.quantize_image(im, 64, dither=...)``. `colors` is 2 to 256;
    `method` is ``"oct"`` or ``"neu"`` as in :func:`quantize`; `dither` as in
    :func:`remap`. By default, as the ``tintsort`` program: exact colours and
    refinement (``quantize(..., refined=True)``) from ``"oct"``, and
    ``"damped"`` diffusion. With `classic`, as ``tintsort --classic`` and
    earlier versions of this package: ``"neu"``, neither exact colours nor
    refinement, and Floyd-Steinberg (``True``), for what `method` and
    `dither` leave unsaid. The image's palette holds all the palette's
    entries in order: `colors`, or a picture's own colours when it has no
    more. A Pillow image with transparency (modes RGBA, LA, PA, or a
    "transparency" in its info) keeps it: the result's
    ``info["transparency"]`` then holds the alpha of the entries up to the
    last that is not opaque, which ``save`` writes as PNG's tRNS.
    `threads` as in :func:`quantize`.

    Raises ValueError for bad arguments and MemoryError when memory runs out.
    """
    count = _colors(colors)
    used = _threads(threads)
    chosen = _method(method if method is not None else "neu" if classic else "oct")
    mode = _dither(dither if dither is not None else True if classic else "damped")
    alpha = isinstance(image, PILImage.Image) and has_transparent_pixels(image)
    source = pixels(image, alpha)
    palette = _quantize(source, chosen, _library.MIN_SAMPLE_FACTOR, count, not classic, alpha, used)
    indexes = _remap(source, palette, mode, used)
    height, width = source.shape
    # The indexes become the image's own memory, without a copy.
    result = PILImage.frombuffer("P", (width, height), indexes, "raw", "P", 0, 1)
    result.putpalette(np.ascontiguousarray(palette[:, :3]).tobytes())
    if alpha:
        seen_through = np.flatnonzero(palette[:, 3] != 255)
        if seen_through.size:
            result.info["transparency"] = palette[: seen_through[-1] + 1, 3].tobytes()
    return result
