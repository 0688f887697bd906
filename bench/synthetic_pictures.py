# SPDX-License-Identifier: MIT
"""Writes the synthetic pictures of the quality benchmark as PNG files:

    synthetic_pictures.py DIR [PHOTO]

gradient.png      a smooth two-way colour gradient (banding shows at once)
screenshot.png    a browser-like page: near-white background, grey bars,
                  antialiased text, coloured buttons and PHOTO set in it
flat.png          flat shapes in 40 colours, no antialiasing (exact colours)
greys233.png      exactly 233 grey levels
saturated.png     full-saturation hues against value: far hues side by side

Every picture is made from fixed numbers, so each run writes the same files.
"""
import os
import sys

import numpy
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 1920, 1080
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def gradient():
    x = numpy.linspace(0.0, 1.0, WIDTH)[None, :]
    y = numpy.linspace(0.0, 1.0, HEIGHT)[:, None]
    red = 30 + 200 * x + 0 * y
    green = 60 + 120 * y + 0 * x
    blue = 220 - 150 * x * y
    return numpy.stack([red, green, blue], axis=2).round().astype(numpy.uint8)


def screenshot(photo):
    page = Image.new("RGB", (WIDTH, HEIGHT), (0xFC, 0xFC, 0xFC))
    draw = ImageDraw.Draw(page)
    draw.rectangle([0, 0, WIDTH, 84], fill=(0xDE, 0xE1, 0xE6))
    draw.rounded_rectangle([220, 18, WIDTH - 220, 66], radius=24, fill=(0xFF, 0xFF, 0xFF), outline=(0xC4, 0xC7, 0xC5))
    small = ImageFont.truetype(FONT, 18)
    large = ImageFont.truetype(FONT, 40)
    draw.text((250, 30), "https://example.org/articles/colour-tables", font=small, fill=(0x20, 0x21, 0x24))
    draw.text((120, 130), "Colour tables, explained", font=large, fill=(0x1A, 0x1A, 0x2E))
    words = ("palette entries map every pixel to the nearest of a few colours chosen from the picture "
             "itself so that skies stay smooth and edges stay sharp ").split()
    for line in range(22):
        text = " ".join(words[(line * 7 + k) % len(words)] for k in range(14))
        draw.text((120, 210 + 34 * line), text, font=small, fill=(0x3C, 0x40, 0x43))
    for i, colour in enumerate([(0x1A, 0x73, 0xE8), (0xD9, 0x30, 0x25), (0x18, 0x80, 0x38), (0xF9, 0xAB, 0x00)]):
        draw.rounded_rectangle([120 + 190 * i, 980, 290 + 190 * i, 1030], radius=8, fill=colour)
        draw.text((150 + 190 * i, 993), "Button", font=small, fill=(0xFF, 0xFF, 0xFF))
    if photo:
        picture = Image.open(photo).convert("RGB")
        picture.thumbnail((640, 640))
        page.paste(picture, (WIDTH - 120 - picture.width, 150))
    return numpy.asarray(page)


def flat():
    rng = numpy.random.default_rng(29)
    colours = [tuple(int(c) for c in rng.integers(0, 256, 3)) for _ in range(40)]
    image = Image.new("RGB", (WIDTH, HEIGHT), colours[0])
    draw = ImageDraw.Draw(image)
    for i in range(300):
        x, y = int(rng.integers(0, WIDTH)), int(rng.integers(0, HEIGHT))
        w, h = int(rng.integers(20, 400)), int(rng.integers(20, 300))
        shape = draw.rectangle if i % 2 else draw.ellipse
        shape([x, y, x + w, y + h], fill=colours[1 + i % 39])
    return numpy.asarray(image)


def greys233():
    levels = numpy.round(numpy.linspace(0, 255, 233)).astype(numpy.uint8)
    assert len(numpy.unique(levels)) == 233
    column = (numpy.arange(WIDTH) * 233) // WIDTH
    row = levels[(column[None, :] + numpy.arange(HEIGHT)[:, None] // 40) % 233]
    return numpy.repeat(row[:, :, None], 3, axis=2)


def saturated():
    hue = numpy.linspace(0.0, 6.0, WIDTH, endpoint=False)[None, :]
    value = numpy.linspace(1.0, 0.25, HEIGHT)[:, None]
    channels = []
    for offset in (0.0, 4.0, 2.0):  # red, green, blue
        k = (hue + offset) % 6.0
        channels.append(value * (1.0 - numpy.clip(numpy.minimum(k, 4.0 - k), 0.0, 1.0)))
    return (numpy.stack(channels, axis=2) * 255).round().astype(numpy.uint8)


def main():
    folder = sys.argv[1]
    photo = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(folder, exist_ok=True)
    pictures = {"gradient": gradient(), "screenshot": screenshot(photo), "flat": flat(), "greys233": greys233(),
                "saturated": saturated()}
    for name, pixels in pictures.items():
        Image.fromarray(pixels, "RGB").save(os.path.join(folder, name + ".png"))


if __name__ == "__main__":
    main()
