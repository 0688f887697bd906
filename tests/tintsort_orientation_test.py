#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""EXIF orientation as the tintsort program applies it: JPEG files and PNG
files with an eXIf chunk, made by Pillow with each tag value, must come out as
Pillow's ImageOps.exif_transpose shows them, and as stored with
--no-orientation. The pixels are compared through the classic box split run on
a BMP of what Pillow shows. Run by CTest as tintsort_program_test is."""
import struct
import subprocess
import unittest

from PIL import Image, ImageOps

from tintsort_program_test import CLASSIC, ProgramCase, decoded, read, sample_crop

ORIENTATION_TAG = 0x0112
# Every value the tag defines, and two it does not (which leave the picture as stored).
VALUES = list(range(1, 9)) + [0, 9]


def exif_with(value):
    exif = Image.Exif()
    exif[ORIENTATION_TAG] = value
    return exif


def big_endian_exif(value):
    """The EXIF segment of a JPEG, written by hand in Motorola byte order (Pillow writes Intel's):
    one image directory with one entry, the orientation as a SHORT."""
    entry = struct.pack(">HHIHH", ORIENTATION_TAG, 3, 1, value, 0)
    return b"Exif\0\0" + b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 1) + entry + struct.pack(">I", 0)


class Orientation(ProgramCase):
    def setUp(self):
        super().setUp()
        self.picture = sample_crop("chelsea.bmp", (120, 40, 181, 77))  # 61 x 37: every turn shows

    def assertShownAsPillowShowsIt(self, name):
        """tintsort's box split without diffusion gives the palette and pixels
        the classic program gives for the picture as Pillow shows it."""
        with Image.open(self.path(name)) as im:
            ImageOps.exif_transpose(im).convert("RGB").save(self.path("shown.bmp"))
        self.ok("--nofs", "--method", "oct", "--palette", "p.act", "--force", "-o", "out.png", name)
        subprocess.run([CLASSIC["oct"][0], "shown.bmp"], cwd=self.dir, capture_output=True, check=True)
        with Image.open(self.path("out.png")) as out, Image.open(self.path("shown.bmp")) as shown:
            self.assertEqual(out.size, shown.size)
        self.assertEqual(read(self.path("p.act")), read(self.path("!OctQuant!.act")))
        self.assertEqual(decoded(self.path("out.png")), decoded(self.path("!OctQuant!.bmp")))

    def stored_layout(self, name):
        self.ok("--no-orientation", "--force", "-o", "stored.png", name)
        return read(self.path("stored.png"))

    def test_jpeg_every_value(self):
        self.picture.save(self.path("plain.jpg"), quality=90)
        plain = self.stored_layout("plain.jpg")
        for value in VALUES:
            with self.subTest(value=value):
                self.picture.save(self.path("in.jpg"), quality=90, exif=exif_with(value))
                self.assertShownAsPillowShowsIt("in.jpg")
                # The pixel data is the same whatever the tag: as stored, it is the untagged picture.
                self.assertEqual(self.stored_layout("in.jpg"), plain)

    def test_jpeg_in_motorola_byte_order(self):
        for value in (6, 7):
            with self.subTest(value=value):
                self.picture.save(self.path("in.jpg"), quality=90, exif=big_endian_exif(value))
                with Image.open(self.path("in.jpg")) as im:
                    self.assertEqual(im.getexif()[ORIENTATION_TAG], value)
                self.assertShownAsPillowShowsIt("in.jpg")

    def test_png_exif_chunk_every_value(self):
        self.picture.save(self.path("plain.png"))
        plain = self.stored_layout("plain.png")
        for value in VALUES:
            with self.subTest(value=value):
                self.picture.save(self.path("in.png"), exif=exif_with(value))
                self.assertIn(b"eXIf", read(self.path("in.png")))
                self.assertShownAsPillowShowsIt("in.png")
                self.assertEqual(self.stored_layout("in.png"), plain)

    def test_png_with_alpha_every_value(self):
        # Transparency is turned with the colours: each pixel's class (transparent,
        # translucent, opaque) lands where Pillow shows it.
        rgba = self.picture.convert("RGBA")
        rgba.putalpha(Image.linear_gradient("L").resize(rgba.size).point(lambda a: 0 if a < 60 else 255 if a > 180 else a))
        for value in VALUES:
            with self.subTest(value=value):
                rgba.save(self.path("in.png"), exif=exif_with(value))
                self.ok("--nofs", "--force", "-o", "out.png", "in.png")
                with Image.open(self.path("in.png")) as im:
                    shown = list(ImageOps.exif_transpose(im).getchannel("A").getdata())
                with Image.open(self.path("out.png")) as out:
                    written = list(out.convert("RGBA").getchannel("A").getdata())
                self.assertEqual([(a == 0, a == 255) for a in written], [(a == 0, a == 255) for a in shown])

    def test_damaged_exif_leaves_the_picture_as_stored(self):
        self.picture.save(self.path("plain.jpg"), quality=90)
        plain = self.stored_layout("plain.jpg")
        whole = big_endian_exif(6)
        for name, segment in (("cut short", whole[:-8]), ("no TIFF header", b"Exif\0\0" + b"XX" + whole[8:]),
                              ("directory past the end", whole[:10] + struct.pack(">I", 4000) + whole[14:])):
            with self.subTest(name):
                self.picture.save(self.path("in.jpg"), quality=90, exif=segment)
                self.ok("--force", "-o", "out.png", "in.jpg")
                self.assertEqual(read(self.path("out.png")), self.stored_layout("in.jpg"))
                self.assertEqual(self.stored_layout("in.jpg"), plain)


if __name__ == "__main__":
    unittest.main()
