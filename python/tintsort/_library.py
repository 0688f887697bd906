# SPDX-License-Identifier: MIT
"""The shared library: found, loaded and declared once, with its status codes
turned into Python exceptions."""

from __future__ import annotations

import ctypes
import ctypes.util
import os

#: Environment variable naming the library file to load instead of the
#: installed one, for example a build tree's ``build/lib/libtintsort.so.1``.
LIBRARY_ENV = "TINTSORT_LIBRARY"
# The interface these declarations follow: a library of another major
# version may lay out its structures differently.
_MAJOR_VERSION = 1
_SONAME = f"libtintsort.so.{_MAJOR_VERSION}"
_VERSION_NUMBER_BASE = 10000  # major x 10000 + minor x 100 + patch

PALETTE_SIZE = 256
MIN_COLORS = 2
MAX_COLORS = 256
MAX_PIXEL_BYTES = 2147483647
MIN_SAMPLE_FACTOR = 1
MAX_SAMPLE_FACTOR = 30
REFINE_PASSES = 64
MAX_REFINE_PASSES = 1000
MAX_THREADS = 64
MAX_DIMENSION = 2**31 - 1  # width and height are 32-bit in the structure

OK, INVALID_ARGUMENT, TOO_LARGE, OUT_OF_MEMORY, CANCELLED = range(5)
LAYOUT_RGB, LAYOUT_BGR, LAYOUT_RGBA, LAYOUT_BGRA, LAYOUT_RGBA_ALPHA, LAYOUT_BGRA_ALPHA = range(6)
METHOD_BOX_SPLIT, METHOD_NETWORK = range(2)
DITHER_NONE, DITHER_FLOYD_STEINBERG, DITHER_DAMPED = range(3)


class Image(ctypes.Structure):
    """``tintsort_image``: rows ``stride`` bytes apart from ``pixels``."""

    _fields_ = [
        ("pixels", ctypes.c_void_p),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("stride", ctypes.c_ssize_t),
        ("layout", ctypes.c_int32),
    ]


class Options(ctypes.Structure):
    """``tintsort_options``; ``size`` tells the library which fields exist."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("sample_factor", ctypes.c_int32),
        ("progress", ctypes.c_void_p),  # a callback this package never sets
        ("progress_user", ctypes.c_void_p),
        ("exact_colors", ctypes.c_int32),
        ("refine_passes", ctypes.c_int32),
        ("threads", ctypes.c_int32),
    ]


class Palette(ctypes.Structure):
    """``tintsort_palette``: ``count`` entries of red, green, blue and 255."""

    _fields_ = [
        ("count", ctypes.c_int32),
        ("entries", (ctypes.c_uint8 * 4) * MAX_COLORS),
    ]


def _open() -> ctypes.CDLL:
    path = os.environ.get(LIBRARY_ENV)
    if path:
        return ctypes.CDLL(path)
    # The SONAME first: the system loader also honours LD_LIBRARY_PATH.
    for name in (_SONAME, ctypes.util.find_library("tintsort")):
        if name:
            try:
                return ctypes.CDLL(name)
            except OSError:
                pass
    raise ImportError(
        f"{_SONAME} not found: install the libtintsort{_MAJOR_VERSION} package, "
        f"or set {LIBRARY_ENV} to the library's path"
    )


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    image_p = ctypes.POINTER(Image)
    options_p = ctypes.POINTER(Options)
    bytes_p = ctypes.POINTER(ctypes.c_uint8)
    signatures = {
        "tintsort_options_init_sized": (None, [options_p, ctypes.c_size_t]),
        "tintsort_quantize": (ctypes.c_int, [image_p, ctypes.c_size_t, ctypes.c_int, options_p, bytes_p]),
        "tintsort_quantize_palette": (
            ctypes.c_int,
            [image_p, ctypes.c_size_t, ctypes.c_int32, ctypes.c_int32, options_p, ctypes.POINTER(Palette)],
        ),
        "tintsort_remap": (ctypes.c_int, [image_p, bytes_p, ctypes.c_int32, ctypes.c_int, options_p, bytes_p]),
        "tintsort_status_string": (ctypes.c_char_p, [ctypes.c_int]),
        "tintsort_version": (ctypes.c_uint32, []),
        "tintsort_version_string": (ctypes.c_char_p, []),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    major = lib.tintsort_version() // _VERSION_NUMBER_BASE
    if major != _MAJOR_VERSION:
        raise ImportError(f"{lib._name} is version {major} of libtintsort; this package needs {_MAJOR_VERSION}")
    return lib


lib = _declare(_open())


def status_sentence(status: int) -> str:
    """The library's own sentence for a status."""
    return lib.tintsort_status_string(status).decode()


def check(status: int) -> None:
    """Raises the Python exception for a status other than success."""
    if status == OK:
        return
    if status == OUT_OF_MEMORY:
        raise MemoryError(status_sentence(status))
    raise ValueError(status_sentence(status))


def options(sample_factor: int = MIN_SAMPLE_FACTOR) -> Options:
    """Options filled by the library, then given a sample factor."""
    filled = Options()
    lib.tintsort_options_init_sized(ctypes.byref(filled), ctypes.sizeof(filled))
    filled.sample_factor = sample_factor
    return filled
