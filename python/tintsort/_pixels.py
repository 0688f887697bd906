# SPDX-License-Identifier: MIT
"""Images as the library reads them: a numpy array is passed where it lies
when one of the library's layouts describes it, and copied once otherwise; a
Pillow image is converted to RGB, 16-bit samples by their high byte, or to
RGBA when its alpha is read."""

from __future__ import annotations

import ctypes
from typing import NamedTuple, Union

import numpy as np
from PIL import Image as PILImage

from . import _library

#: What every function takes as a picture.
ImageLike = Union[np.ndarray, PILImage.Image]

_CHANNELS = (3, 4)  # red, green, blue and an ignored fourth byte
_ALPHA_BANDS = ("A", "a")  # Pillow's straight and premultiplied alpha
# Pillow modes whose bytes already are red, green, blue (and a fourth byte
# that convert("RGB") drops too): exported as they are.
_PILLOW_AS_STORED = ("RGB", "RGBA", "RGBX")
# Pillow modes of 16-bit grey samples ("I" is what a 16-bit PNG opens as):
# each sample's high byte is its grey, as the tintsort program reads them.
_PILLOW_16_BIT = ("I", "I;16", "I;16B", "I;16L", "I;16N")
_SAMPLE_MAX = 65535


class Pixels(NamedTuple):
    """A described image and the array that holds its bytes during a call."""

    image: _library.Image
    array: np.ndarray

    @property
    def shape(self) -> tuple[int, int]:
        return self.array.shape[0], self.array.shape[1]


def has_transparent_pixels(picture: PILImage.Image) -> bool:
    """True when some pixel of a Pillow image is not fully opaque."""
    band = picture.getbands()[-1]
    if band in _ALPHA_BANDS:
        alpha = picture.getchannel(band)
    elif "transparency" in picture.info:
        alpha = picture.convert("RGBA").getchannel("A")
    else:
        return False
    return alpha.getextrema()[0] < 255


def _array(image: ImageLike, alpha: bool) -> np.ndarray:
    if isinstance(image, PILImage.Image):
        if alpha and has_transparent_pixels(image):
            return np.asarray(image.convert("RGBA"))
        if image.mode in _PILLOW_16_BIT:
            high = (np.clip(np.asarray(image), 0, _SAMPLE_MAX) >> 8).astype(np.uint8)
            return np.repeat(high[..., np.newaxis], 3, axis=2)
        return np.asarray(image if image.mode in _PILLOW_AS_STORED else image.convert("RGB"))
    array = np.asarray(image)
    if array.dtype != np.uint8:
        raise ValueError(f"image must be an array of uint8, not of {array.dtype}")
    if array.ndim != 3 or array.shape[2] not in _CHANNELS:
        raise ValueError(f"image must have the shape (height, width, 3 or 4), not {array.shape}")
    return array


def _row_stride(array: np.ndarray) -> int:
    """Bytes from a row to the next. Numpy calls a one-row array contiguous
    whatever its row stride, which no row is read by: it is given as a row's
    length then."""
    height, width, channels = array.shape
    return array.strides[0] if height > 1 else channels * width


def _in_place(array: np.ndarray, alpha: bool) -> tuple[int, int] | None:
    """The first pixel's address and the layout when the library can read
    the array's bytes where they are."""
    _, width, channels = array.shape
    _, pixel, channel = array.strides
    if _row_stride(array) < channels * width:
        return None
    if pixel == channels and channel == 1:
        layout = (
            _library.LAYOUT_RGB
            if channels == 3
            else _library.LAYOUT_RGBA_ALPHA if alpha else _library.LAYOUT_RGBA
        )
        return array.ctypes.data, layout
    # Channels reversed (a[..., ::-1]): the bytes are blue, green, red from
    # the last channel's address.
    if pixel == channels == 3 and channel == -1:
        return array.ctypes.data - 2, _library.LAYOUT_BGR
    return None


def pixels(image: ImageLike, alpha: bool = False) -> Pixels:
    """The library's description of `image`, copying only when no layout fits;
    with `alpha`, a fourth channel is read as alpha.

    Raises ValueError for anything but a uint8 array of height x width x 3 or
    4 or a Pillow image, for an image without pixels, and for one larger than
    the library takes.
    """
    array = _array(image, alpha)
    height, width, channels = array.shape
    if height == 0 or width == 0:
        raise ValueError(f"image has no pixels: its shape is {array.shape}")
    if 3 * height * width > _library.MAX_PIXEL_BYTES:
        raise ValueError(_library.status_sentence(_library.TOO_LARGE))
    place = _in_place(array, alpha)
    if place is None and alpha and channels == 4:
        array = np.ascontiguousarray(array)
        place = array.ctypes.data, _library.LAYOUT_RGBA_ALPHA
    elif place is None:
        array = np.ascontiguousarray(array[..., :3])
        place = array.ctypes.data, _library.LAYOUT_RGB
    address, layout = place
    described = _library.Image(ctypes.c_void_p(address), width, height, _row_stride(array), layout)
    return Pixels(described, array)
