# SPDX-License-Identifier: MIT
"""Exact quantization to 2 to 256 colours of numpy arrays and Pillow images.

A palette from a picture with :func:`quantize`, a picture mapped to a palette
with :func:`remap`, both at once as a Pillow image in mode "P" with
:func:`quantize_image`. The same pixels give the same bytes on every machine,
and the bytes of the programs: :func:`quantize` and :func:`remap` those of
``tintsort-oct`` and ``tintsort-neu`` at 256 colours and of ``tintsort
--classic --colors`` at fewer (with ``refined=True`` the palettes of
``tintsort``); :func:`quantize_image` the palette and pixels ``tintsort``
writes with the same options (``classic=True``: ``tintsort --classic``). Every call releases
the interpreter lock while the library works, so threads run in parallel.

The shared library ``libtintsort.so.1`` is found by the system's loader;
the environment variable ``TINTSORT_LIBRARY`` names another file to load.
"""

from ._calls import Dither, Method, quantize, quantize_image, remap
from ._library import LIBRARY_ENV, lib as _lib
from ._pixels import ImageLike

__version__ = "1.4.0"
#: The version of the shared library loaded, such as "1.3.0".
library_version: str = _lib.tintsort_version_string().decode()

__all__ = ["Dither", "ImageLike", "LIBRARY_ENV", "Method", "library_version", "quantize", "quantize_image", "remap"]
