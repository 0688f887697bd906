#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The tintsort program run as a user runs it, its PNG files read back by a
second decoder (Pillow) and compared with the classic programs and with the
library called through its public header (library_tool).

Run by CTest with the paths in the environment: TINTSORT, TINTSORT_OCT,
TINTSORT_NEU, LIBRARY_TOOL, SAMPLES. Every case runs in a fresh directory; the
tests run as root, so none relies on file permissions.
"""
import ctypes
import hashlib
import os
import pty
import random
import resource
import select
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from PIL import Image

TINTSORT = os.environ["TINTSORT"]
CLASSIC = {"oct": (os.environ["TINTSORT_OCT"], "OctQuant"), "neu": (os.environ["TINTSORT_NEU"], "NeuQuant")}
LIBRARY_TOOL = os.environ["LIBRARY_TOOL"]
SAMPLES = os.environ["SAMPLES"]
# Under AddressSanitizer (or ThreadSanitizer) the program reserves terabytes of
# address space for its shadow memory: no address-space limit can hold it.
SANITIZED = os.environ.get("TINTSORT_SANITIZED") == "1"
METHOD_NUMBER = {"oct": 0, "neu": 1}

# PNG colour types and their samples per pixel.
GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GREY: 1, RGB: 3, PALETTE: 1, GREY_ALPHA: 2, RGBA: 4}
# Adam7: first column, first row, column step, row step of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    """One scanline with its filter byte (none)."""
    if depth == 16:
        return b"\0" + b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return b"\0" + bytes(samples)
    per_byte = 8 // depth
    out = bytearray(b"\0")
    for i in range(0, len(samples), per_byte):
        byte = 0
        for k, s in enumerate(samples[i:i + per_byte]):
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def encode_png(rows, colour_type, depth, palette=None, trns=None, interlaced=False):
    """A PNG written byte by byte: `rows` of pixels, each a tuple of samples."""
    height, width = len(rows), len(rows[0])
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = b""
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            line = [s for x in range(x0, width, dx) for s in rows[y][x]]
            if line:
                raw += pack_row(line, depth)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                                              1 if interlaced else 0))
    if palette is not None:
        png += chunk(b"PLTE", bytes(c for entry in palette for c in entry))
    if trns is not None:
        png += chunk(b"tRNS", trns)
    return png + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def to_eight_bits(sample, depth):
    """A sample as the program takes it: scaled up from 1, 2 or 4 bits, the high byte of 16."""
    return sample >> 8 if depth == 16 else sample * 255 // ((1 << depth) - 1)


def decoded(path):
    with Image.open(path) as im:
        return list(im.convert("RGB").getdata())


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def table(colours):
    """A 772-byte colour table: entries, then their count and a transparent index."""
    body = bytes(c for colour in colours for c in colour)
    return body.ljust(768, b"\0") + struct.pack(">HH", len(colours), 0xFFFF)


def with_limits(limits):
    """A function that sets the limits in the child process, and no core file."""
    def apply():
        for kind, value in {resource.RLIMIT_CORE: 0, **limits}.items():
            resource.setrlimit(kind, (value, value))
    return apply


def raw_pixels(pixels):
    return bytes(c for p in pixels for c in p)


def library_remap(pixels, width, height, act, entries, dither):
    """Indexes from the library's remap, through library_tool."""
    with tempfile.NamedTemporaryFile() as t:
        t.write(act)
        t.flush()
        out = subprocess.run([LIBRARY_TOOL, "remap", str(width), str(height), str(dither), t.name, str(entries)],
                             input=raw_pixels(pixels), capture_output=True, check=True)
    return out.stdout


def act_colours(act, entries=256):
    return [tuple(act[3 * i:3 * i + 3]) for i in range(entries)]


def sample_crop(name, box):
    with Image.open(os.path.join(SAMPLES, name)) as im:
        return im.convert("RGB").crop(box)


class ProgramCase(unittest.TestCase):
    # The cases of earlier versions' behaviour, which --classic keeps: the
    # classic programs' palettes, Floyd-Steinberg, -neu.png names.
    CLASSIC_RUN = ["--classic"]

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_tintsort(self, *args, stdin=None, stdout=None, limits=None):
        """`limits`: resource limits for the program, {resource.RLIMIT_AS: bytes, ...}."""
        return subprocess.run([TINTSORT, *self.CLASSIC_RUN, *args], cwd=self.dir, input=stdin, stdout=stdout or subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, preexec_fn=with_limits(limits or {}))

    def ok(self, *args, stdin=None):
        r = self.run_tintsort(*args, stdin=stdin)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stderr, b"")
        return r

    def assertNoStrayFiles(self, expected):
        """Only the files named are in the directory: no temporary or partial one."""
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(expected))


class AgainstClassicPrograms(ProgramCase):
    """Palettes as the classic programs build them, pixels as the library maps them."""

    def setUp(self):
        super().setUp()
        self.picture = sample_crop("astronaut.bmp", (150, 40, 247, 103))  # 97 x 63, odd width
        self.picture.save(self.path("in.png"))
        self.picture.save(self.path("in.bmp"))
        self.pixels = list(self.picture.getdata())

    def classic_outputs(self, method):
        program, label = CLASSIC[method]
        subprocess.run([program, "in.bmp"], cwd=self.dir, capture_output=True, check=True)
        return read(self.path(f"!{label}!.act")), decoded(self.path(f"!{label}!.bmp"))

    def test_without_diffusion_palette_and_pixels_are_the_classic_ones(self):
        for method in ("oct", "neu"):
            with self.subTest(method=method):
                self.ok("--nofs", "--method", method, "--palette", "p.act", "--force", "-o", "out.png", "in.png")
                act, mapped = self.classic_outputs(method)
                self.assertEqual(read(self.path("p.act")), act)
                self.assertEqual(decoded(self.path("out.png")), mapped)
                indexes = library_remap(self.pixels, 97, 63, act, 256, 0)
                self.assertEqual(mapped, [act_colours(act)[i] for i in indexes])

    def test_diffused_pixels_and_compact_palette_are_the_library_remap(self):
        for method in ("oct", "neu"):
            with self.subTest(method=method):
                self.ok("--method", method, "--palette", "p.act", "--force", "-o", "out.png", "in.png")
                act = read(self.path("p.act"))
                self.assertEqual(act, self.classic_outputs(method)[0])
                indexes = library_remap(self.pixels, 97, 63, act, 256, 1)
                used = sorted(set(indexes))
                with Image.open(self.path("out.png")) as im:
                    self.assertEqual(im.mode, "P")
                    palette = im.getpalette()
                    written = list(im.getdata())
                # Only the used entries, in palette order, the indexes renumbered to match.
                self.assertEqual([tuple(palette[3 * i:3 * i + 3]) for i in range(len(used))],
                                 [act_colours(act)[i] for i in used])
                self.assertEqual(written, [used.index(i) for i in indexes])
                # The deflate level changes the bytes, never the pixels.
                self.ok("--method", method, "--level", "0", "--force", "-o", "stored.png", "in.png")
                self.assertGreater(os.path.getsize(self.path("stored.png")), os.path.getsize(self.path("out.png")))
                with Image.open(self.path("stored.png")) as im:
                    self.assertEqual(list(im.getdata()), written)

    def test_output_names_standard_streams_and_jobs(self):
        self.ok("in.png")  # in-neu.png
        self.ok("--method", "oct", "in.png")  # in-oct.png
        self.ok("--ext", ".small.png", "in.png")
        os.mkdir(self.path("dir.d"))
        for name in ("dir.d/photo", "dir.d/.hidden", "dir.d/a.b.jpg"):
            self.picture.save(self.path(name), format="PNG")
        self.ok("dir.d/photo", "dir.d/.hidden", "dir.d/a.b.jpg")
        for name in ("in-neu.png", "in-oct.png", "in.small.png", "dir.d/photo-neu.png", "dir.d/.hidden-neu.png",
                     "dir.d/a.b-neu.png"):
            self.assertTrue(os.path.isfile(self.path(name)), name)
        single = read(self.path("in-neu.png"))
        self.assertEqual(self.ok("-", stdin=read(self.path("in.png"))).stdout, single)
        self.assertEqual(self.ok("-o", "-", "in.png").stdout, single)
        # Many files at once write what one at a time writes.
        names = [f"p{i}.png" for i in range(6)]
        for i, name in enumerate(names):
            sample_crop("coffee.bmp", (i * 40, 0, i * 40 + 50, 30)).save(self.path(name))
        self.ok("-j", "1", "--ext", "-one.png", *names)
        self.ok("-j", "4", "--ext", "-four.png", *names)
        for name in names:
            stem = name[:-4]
            self.assertEqual(read(self.path(stem + "-one.png")), read(self.path(stem + "-four.png")))

    def test_every_thread_count_writes_the_same_file(self):
        # One picture, so that by default its calls take the spare processors.
        sample_crop("astronaut.bmp", (0, 0, 300, 220)).save(self.path("big.png"))
        for dither in ("damped", "fs", "none"):
            for method in ("oct", "neu"):
                one = self.ok("--method", method, "--dither", dither, "--threads", "1", "-o", "-", "big.png").stdout
                for threads in (["--threads", "3"], ["--threads", "16"], []):
                    self.assertEqual(
                        self.ok("--method", method, "--dither", dither, *threads, "-o", "-", "big.png").stdout, one,
                        (method, dither, threads))


def fixture_rows(colour_type, depth, width=13, height=7, seed=1):
    rng = random.Random(seed * 100 + colour_type * 20 + depth)
    top = (1 << depth) - 1
    rows = []
    for _ in range(height):
        row = []
        for _ in range(width):
            if colour_type == PALETTE:
                row.append((rng.randrange(min(top + 1, 40)),))
            else:
                colour = tuple(rng.randrange(top + 1) for _ in range(CHANNELS[colour_type] - (colour_type >= 4)))
                row.append(colour + ((top,) if colour_type >= 4 else ()))
        rows.append(row)
    return rows


def expected_pixels(rows, colour_type, depth, palette=None):
    out = []
    for row in rows:
        for p in row:
            if colour_type == PALETTE:
                out.append(palette[p[0]])
            elif colour_type in (GREY, GREY_ALPHA):
                out.append((to_eight_bits(p[0], depth),) * 3)
            else:
                out.append(tuple(to_eight_bits(s, depth) for s in p[:3]))
    return out


FIXTURE_PALETTE = [(i * 37 % 256, i * 91 % 256, i * 53 % 256) for i in range(256)]

# Every bit depth of every colour type.
PNG_KINDS = ([(GREY, d) for d in (1, 2, 4, 8, 16)] + [(GREY_ALPHA, d) for d in (8, 16)] +
             [(PALETTE, d) for d in (1, 2, 4, 8)] + [(RGB, d) for d in (8, 16)] + [(RGBA, d) for d in (8, 16)])


class Inputs(ProgramCase):
    """Each kind of input decodes to the pixels it stores: mapped with --map onto a
    palette of exactly those colours, every output pixel must be its input pixel."""

    def map_and_decode(self, name, colours, *options):
        write(self.path("exact.act"), table(colours))
        self.ok("--nofs", "--map", "exact.act", "--force", *options, "-o", "out.png", name)
        return decoded(self.path("out.png"))

    def test_every_png_kind_interlaced_or_not(self):
        for colour_type, depth in PNG_KINDS:
            with self.subTest(colour_type=colour_type, depth=depth):
                rows = fixture_rows(colour_type, depth)
                palette = FIXTURE_PALETTE[:1 << depth] if colour_type == PALETTE else None
                expected = expected_pixels(rows, colour_type, depth, palette)
                colours = sorted(set(expected))
                for interlaced in (False, True):
                    write(self.path("in.png"), encode_png(rows, colour_type, depth, palette, interlaced=interlaced))
                    self.assertEqual(self.map_and_decode("in.png", colours), expected)

    def test_jpeg_baseline_progressive_and_greyscale(self):
        picture = sample_crop("chelsea.bmp", (100, 50, 181, 111))
        cases = [("baseline", picture, {}), ("progressive", picture, {"progressive": True}),
                 ("greyscale", picture.convert("L"), {})]
        for name, source, options in cases:
            with self.subTest(name):
                source.save(self.path("in.jpg"), quality=85, **options)
                with Image.open(self.path("in.jpg")) as im:
                    pixels = im.convert("RGB")
                pixels.save(self.path("in.bmp"))
                self.ok("--nofs", "--method", "oct", "--palette", "p.act", "--force", "-o", "out.png", "in.jpg")
                subprocess.run([CLASSIC["oct"][0], "in.bmp"], cwd=self.dir, capture_output=True, check=True)
                self.assertEqual(read(self.path("p.act")), read(self.path("!OctQuant!.act")))
                self.assertEqual(decoded(self.path("out.png")), decoded(self.path("!OctQuant!.bmp")))

    def test_bmp_and_content_not_name_decides(self):
        picture = sample_crop("coffee.bmp", (0, 0, 9, 5))
        expected = list(picture.getdata())
        picture.save(self.path("photo.jpg"), format="BMP")  # a BMP under a JPEG's name
        self.assertEqual(self.map_and_decode("photo.jpg", sorted(set(expected))), expected)

    def decoded_rgba(self, name):
        """The pixels as Pillow reads them, and the file's tRNS chunk (None without one)."""
        data = read(self.path(name))
        at, trns = 8, None
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            if kind == b"tRNS":
                trns = data[at + 8:at + 8 + length]
            at += 12 + length
        with Image.open(self.path(name)) as im:
            return list(im.convert("RGBA").getdata()), trns

    def test_transparency_kept_with_a_short_trns(self):
        rows = fixture_rows(RGBA, 8)
        rows[2][3] = (200, 100, 50, 128)
        rows[4][5] = (9, 8, 7, 0)
        rows[6] = [(20 * x, 100, 200 - 10 * x, 18 * x + 1) for x in range(13)]  # an alpha ramp
        write(self.path("alpha.png"), encode_png(rows, RGBA, 8))
        write(self.path("alpha-interlaced.png"), encode_png(rows, RGBA, 8, interlaced=True))
        grey = fixture_rows(GREY, 8)
        key = grey[1][1][0]
        write(self.path("key.png"), encode_png(grey, GREY, 8, trns=struct.pack(">H", key)))
        write(self.path("key-rgb.png"), encode_png(fixture_rows(RGB, 8), RGB, 8,
                                                  trns=struct.pack(">HHH", *fixture_rows(RGB, 8)[0][0])))
        write(self.path("entry.png"), encode_png(fixture_rows(PALETTE, 4), PALETTE, 4, FIXTURE_PALETTE[:16],
                                                 trns=bytes([255, 255, 255, 17])))
        grey_alpha = [[(x * 20, 255 - x * 19) for x in range(13)] for _ in range(3)]
        write(self.path("grey-alpha.png"), encode_png(grey_alpha, GREY_ALPHA, 8))
        for name in ("alpha.png", "alpha-interlaced.png", "key.png", "key-rgb.png", "entry.png", "grey-alpha.png"):
            for dither in ([], ["--nofs"]):
                with self.subTest(name, dither=dither):
                    with Image.open(self.path(name)) as im:
                        source = list(im.convert("RGBA").getdata())
                    self.ok(*dither, "--force", "-o", "out.png", name)
                    pixels, trns = self.decoded_rgba("out.png")
                    # Transparent pixels stay so, opaque ones too, the rest translucent.
                    for (*_, a), (*_, b) in zip(source, pixels):
                        self.assertEqual((a == 0, a == 255), (b == 0, b == 255))
                    # tRNS holds the entries that are not opaque, and they come first.
                    self.assertTrue(trns and 255 not in trns, trns)
        # An opaque result has no tRNS.
        opaque = fixture_rows(RGBA, 8)
        write(self.path("opaque-rgba.png"), encode_png(opaque, RGBA, 8))
        self.ok("--force", "-o", "out.png", "opaque-rgba.png")
        self.assertIsNone(self.decoded_rgba("out.png")[1])

    def test_palette_files_with_transparency_read_back_by_map(self):
        rows = fixture_rows(RGBA, 8)
        rows[2][3] = (200, 100, 50, 128)
        rows[4][5] = (9, 8, 7, 0)
        write(self.path("alpha.png"), encode_png(rows, RGBA, 8))
        grey = fixture_rows(GREY, 8)
        write(self.path("key.png"), encode_png(grey, GREY, 8, trns=struct.pack(">H", grey[1][1][0])))
        # Translucent entries: a PNG palette file; one transparent entry alone: 772 bytes with its index.
        for name, palette, form in (("alpha.png", "p.png", "png"), ("key.png", "p.act", "772")):
            with self.subTest(name):
                self.ok("--nofs", "--colors", "16", "--palette", palette, "--force", "-o", "out.png", name)
                stored = read(self.path(palette))
                if form == "png":
                    self.assertEqual(stored[:8], b"\x89PNG\r\n\x1a\n")
                    with Image.open(self.path(palette)) as im:
                        self.assertEqual(im.mode, "P")
                        self.assertIn("transparency", im.info)
                else:
                    self.assertEqual(len(stored), 772)
                    count, transparent = struct.unpack(">HH", stored[768:])
                    self.assertEqual(count, 16)
                    self.assertEqual(transparent, 0)  # the 0,0,0,0 entry comes first
                self.ok("--nofs", "--map", palette, "--force", "-o", "mapped.png", name)
                self.assertEqual(self.decoded_rgba("mapped.png")[0], self.decoded_rgba("out.png")[0])

    def test_transparency_put_over_the_background(self):
        rows = fixture_rows(RGBA, 8)
        rows[2][3] = (200, 100, 50, 128)
        rows[4][5] = (9, 8, 7, 0)
        write(self.path("alpha.png"), encode_png(rows, RGBA, 8))
        # Over #102030: each channel (c * a + b * (255 - a) + 127) // 255.
        background = (0x10, 0x20, 0x30)
        expected = []
        for row in rows:
            for *colour, a in row:
                expected.append(tuple((c * a + b * (255 - a) + 127) // 255 for c, b in zip(colour, background)))
        self.assertEqual(expected[2 * 13 + 3], (108, 66, 49))
        self.assertEqual(self.map_and_decode("alpha.png", sorted(set(expected)), "--background", "#102030"), expected)
        # A picture whose alpha is all opaque needs no background.
        opaque = fixture_rows(GREY_ALPHA, 16)
        write(self.path("opaque.png"), encode_png(opaque, GREY_ALPHA, 16))
        expected = expected_pixels(opaque, GREY_ALPHA, 16)
        self.assertEqual(self.map_and_decode("opaque.png", sorted(set(expected))), expected)


def png_with_crc_broken(png):
    broken = bytearray(png)
    broken[29] ^= 0xFF  # the IHDR chunk's CRC
    return bytes(broken)


class BadInputs(ProgramCase):
    """One batch of broken inputs and targets around a good file: each gets its line,
    the good one is written, nothing partial is left."""

    def test_each_failure_has_its_line_and_the_rest_of_the_batch_runs(self):
        good = encode_png(fixture_rows(RGB, 8), RGB, 8)
        jpeg = self.path("whole.jpg")
        sample_crop("chelsea.bmp", (0, 0, 64, 48)).save(jpeg, quality=90)
        inputs = {
            "text.png": b"just some words, no picture\n",
            "empty.png": b"",
            "cut.png": good[:len(good) - 30],
            "crc.png": png_with_crc_broken(good),
            "huge.png": b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)),
            "short.jpg": read(jpeg)[:600],
            "cut_rows.bmp": read(os.path.join(SAMPLES, "coffee.bmp"))[:5000],
            "good.png": good,
            "taken.png": good,
            "twin.bmp": read(os.path.join(SAMPLES, "coffee.bmp")),
        }
        os.remove(jpeg)
        sample_crop("chelsea.bmp", (0, 0, 16, 16)).convert("CMYK").save(self.path("cmyk.jpg"))
        inputs["cmyk.jpg"] = read(self.path("cmyk.jpg"))
        for name, data in inputs.items():
            write(self.path(name), data)
        os.mkdir(self.path("folder.png"))
        write(self.path("taken-neu.png"), b"keep me")
        names = ["text.png", "empty.png", "cut.png", "crc.png", "huge.png", "short.jpg", "cmyk.jpg", "cut_rows.bmp",
                 "folder.png", "missing.png", "good.png", "taken.png", "twin.bmp", "twin.png"]
        write(self.path("twin.png"), good)
        r = self.run_tintsort("-j", "3", *names)
        self.assertEqual(r.returncode, 1)
        lines = sorted(r.stderr.decode().splitlines())
        expected = sorted([
            "text.png: not a picture: neither PNG, JPEG nor BMP",
            "empty.png: not a picture: neither PNG, JPEG nor BMP",
            "cut.png: truncated PNG: ",
            "crc.png: corrupt PNG: ",
            "huge.png: dimensions 100000 x 100000 are past the limit of 715827882 pixels",
            "short.jpg: truncated JPEG: Premature end of JPEG file",
            "cut_rows.bmp: truncated BMP: the file ends before its last row",
            "cmyk.jpg: a CMYK JPEG; only colour and greyscale ones are read",
            "folder.png: is a directory, not a picture",
            "missing.png: cannot read: No such file or directory",
            "taken.png: taken-neu.png already exists (--force replaces it)",
            "twin.png: twin-neu.png is also the output of twin.bmp; give each its own name",
        ])
        self.assertEqual(len(lines), len(expected), r.stderr.decode())
        for line, start in zip(lines, expected):
            self.assertTrue(line.startswith(start) and len(line) > len(start) - 1, f"{line!r} vs {start!r}")
        self.assertEqual(read(self.path("taken-neu.png")), b"keep me")
        self.assertEqual(len(decoded(self.path("good-neu.png"))), 13 * 7)
        with Image.open(self.path("twin.bmp")) as im:
            self.assertEqual(len(decoded(self.path("twin-neu.png"))), im.width * im.height)
        self.assertNoStrayFiles(list(inputs) + ["folder.png", "twin.png", "good-neu.png", "taken-neu.png",
                                                "twin-neu.png"])

    def test_targets_that_cannot_be_written_even_by_root(self):
        write(self.path("in.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        os.mkdir(self.path("in-neu.png"))
        write(self.path("plain"), b"a regular file")
        cases = [
            (["--force", "in.png"], "in.png: cannot write in-neu.png: Is a directory"),
            (["-o", "plain/out.png", "in.png"], "in.png: cannot create plain/out.png: Not a directory"),
            (["--palette", "plain/p.act", "-o", "fine.png", "in.png"],
             "in.png: cannot create plain/p.act: Not a directory"),
            (["-o", "in.png", "in.png"], "in.png: the output in.png would replace the input (--force replaces it in place)"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.run_tintsort(*args)
                self.assertEqual((r.returncode, r.stderr.decode()), (1, line + "\n"))
        with open("/dev/full", "wb") as full:
            r = self.run_tintsort("-o", "-", "in.png", stdout=full)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "in.png: cannot write standard output: No space left on device\n"))
        # The picture of the --palette case was written before its palette failed.
        self.assertNoStrayFiles(["in.png", "in-neu.png", "plain", "fine.png"])
        self.assertEqual(os.listdir(self.path("in-neu.png")), [])

    def test_usage_errors_read_and_write_nothing(self):
        write(self.path("a.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        cases = [
            ([], "no input file given"),
            (["--method", "median", "a.png"], "--method is neu or oct, not 'median'"),
            (["--sample-factor", "31", "a.png"], "--sample-factor is a whole number from 1 to 30, not '31'"),
            (["-j", "0", "a.png"], "-j is a whole number from 1 to 1024, not '0'"),
            (["--threads", "0", "a.png"], "--threads is a whole number from 1 to 64, not '0'"),
            (["--background", "pink", "a.png"], "--background is #rrggbb, #rgb, black, white or grey, not 'pink'"),
            (["--ext", "x/y", "a.png"], "--ext is a file name ending without '/', not 'x/y'"),
            (["--level", "10", "a.png"], "--level is a whole number from 0 to 9, not '10'"),
            (["--frobnicate", "a.png"], "unknown option --frobnicate"),
            (["-x", "a.png"], "unknown option -x"),
            (["a.png", "-o"], "-o needs a value"),
            (["-o", "x.png", "a.png", "a.png"], "-o names the output of one input file, not of several"),
            (["--palette", "p.act", "a.png", "a.png"],
             "--palette writes the colour table of one input file (or of --shared)"),
            (["-", "-"], "standard input (-) named twice"),
            (["--map", "p.act", "--method", "oct", "a.png"],
             "--map uses a given palette: --palette and --method do not apply"),
            (["--map", "p.act", "--palette", "q.act", "a.png"],
             "--map uses a given palette: --palette and --method do not apply"),
            (["--map", "p.act", "--shared", "a.png"], "--map and --shared each choose the palette; give one"),
            (["--colors", "1", "a.png"], "--colors is a whole number from 2 to 256, not '1'"),
            (["-c", "257", "a.png"], "--colors is a whole number from 2 to 256, not '257'"),
            (["--map", "p.act", "-c", "16", "a.png"],
             "--map uses a given palette of its own size: --colors does not apply"),
            (["-o", "x.png", "-d", ".", "a.png"], "-o and -d both say where the output goes; give one"),
            (["--palette", "-", "-"],
             "--palette - and the picture would both go to standard output; give the palette a file"),
            (["--palette", "-", "-o", "-", "a.png"],
             "--palette - and the picture would both go to standard output; give the palette a file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_tintsort(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(),
                                 f"tintsort: {message}\nTry 'tintsort --help' for more information.\n")
        self.assertNoStrayFiles(["a.png"])
        for flag in ("--help", "-h", "--version"):
            r = self.ok(flag)
            self.assertTrue(r.stdout.startswith(b"tintsort 1." if flag == "--version" else b"Usage: tintsort"))
        # A JPEG's PNG is nearly always the larger: --help says what --skip-if-larger then does.
        self.assertIn(b"JPEG", self.ok("--help").stdout.split(b"--skip-if-larger")[1].split(b"\n  -")[0])

    def test_closed_pipe_ends_quietly(self):
        write(self.path("in.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        for args in (["-"], ["-o", "-", "in.png"]):
            with self.subTest(args=args):
                # A pipe whose reader has gone before anything is written, as
                # with `tintsort - | head -c 0`.
                reader, writer = os.pipe()
                os.close(reader)
                with open(self.path("in.png"), "rb") as stdin:
                    r = subprocess.run([TINTSORT, *self.CLASSIC_RUN, *args], cwd=self.dir, stdin=stdin, stdout=writer,
                                       stderr=subprocess.PIPE, timeout=60)
                os.close(writer)
                self.assertEqual((r.returncode, r.stderr), (1, b""))

    def test_skip_if_larger_writes_nothing_and_says_so(self):
        noise = Image.frombytes("RGB", (64, 64), random.Random(5).randbytes(64 * 64 * 3))
        noise.save(self.path("noise.jpg"), quality=10)
        noise.save(self.path("other.bmp"))
        r = self.run_tintsort("--skip-if-larger", "noise.jpg", "other.bmp")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stderr.decode(), r"^noise.jpg: skipped: its PNG would be \d+ bytes, the input is \d+\n$")
        self.assertNoStrayFiles(["noise.jpg", "other.bmp", "other-neu.png"])
        self.assertEqual(self.run_tintsort("-q", "--skip-if-larger", "--force", "noise.jpg").stderr, b"")

    def test_progress_line_only_on_a_terminal(self):
        for i in range(3):
            write(self.path(f"{i}.png"), encode_png(fixture_rows(RGB, 8, seed=i), RGB, 8))
        self.assertEqual(self.ok("0.png", "1.png", "2.png").stderr, b"")
        for quiet, shown in ((False, True), (True, False)):
            leader, follower = pty.openpty()
            args = [TINTSORT, *self.CLASSIC_RUN, "--force"] + (["-q"] if quiet else []) + ["0.png", "1.png", "2.png"]
            p = subprocess.Popen(args, cwd=self.dir, stderr=follower, stdout=subprocess.DEVNULL)
            os.close(follower)
            seen = b""
            while select.select([leader], [], [], 30)[0]:
                try:
                    got = os.read(leader, 4096)
                except OSError:
                    break
                if not got:
                    break
                seen += got
            os.close(leader)
            self.assertEqual(p.wait(timeout=60), 0)
            self.assertEqual(b"of 3 files" in seen, shown, seen)


class InterruptedRuns(ProgramCase):
    """Signals at moments measured on an earlier run of the same picture: CTest
    runs this group alone, so that the moments still fall where they were meant."""

    def test_interrupted_runs_leave_no_partial_file(self):
        sample_crop("retina.bmp", (0, 0, 400, 400)).resize((900, 900)).save(self.path("big.png"), compress_level=1)
        command = [TINTSORT, *self.CLASSIC_RUN, "--force", "--sample-factor", "10", "big.png"]
        start = time.monotonic()
        subprocess.run(command, cwd=self.dir, check=True)
        whole = time.monotonic() - start
        # Signals spread over the whole run, most of them near its end, where the file is written.
        moments = [whole * k / 6 for k in range(6)] + [whole * (0.8 + k / 30) for k in range(6)]
        interrupted = 0
        for i, moment in enumerate(moments):
            os.remove(self.path("big-neu.png"))
            sig = (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT)[i % 3]
            with self.subTest(moment=moment, signal=sig):
                p = subprocess.Popen(command, cwd=self.dir, stderr=subprocess.DEVNULL, preexec_fn=with_limits({}))
                time.sleep(moment)
                p.send_signal(sig)
                p.wait(timeout=60)
                self.assertIn(p.returncode, (0, -sig))
                interrupted += p.returncode != 0
                # Either the whole picture or nothing (a signal may also come after the rename).
                if os.path.exists(self.path("big-neu.png")):
                    self.assertEqual(len(decoded(self.path("big-neu.png"))), 900 * 900)
                else:
                    self.assertNotEqual(p.returncode, 0)
                    write(self.path("big-neu.png"), b"")
                self.assertEqual(sorted(os.listdir(self.dir)), ["big-neu.png", "big.png"])
        self.assertGreater(interrupted, 0)

class GivenPalette(ProgramCase):
    """--map: the palette as given, its order and size kept."""

    def test_classic_table_reproduces_the_classic_picture(self):
        picture = sample_crop("astronaut.bmp", (0, 0, 80, 60))
        picture.save(self.path("in.bmp"))
        picture.save(self.path("in.png"))
        subprocess.run([CLASSIC["neu"][0], "in.bmp"], cwd=self.dir, capture_output=True, check=True)
        self.ok("--nofs", "--map", "!NeuQuant!.act", "in.png")
        self.assertEqual(decoded(self.path("in-map.png")), decoded(self.path("!NeuQuant!.bmp")))
        with Image.open(self.path("in-map.png")) as im:
            self.assertEqual(im.getpalette(), list(read(self.path("!NeuQuant!.act"))))

    def test_small_palettes_give_small_bit_depths_with_the_palette_in_order(self):
        picture = sample_crop("coffee.bmp", (10, 10, 40, 30))
        picture.save(self.path("in.png"))
        rng = random.Random(3)
        for entries, depth in ((2, 1), (3, 2), (4, 2), (16, 4), (17, 8), (256, 8)):
            with self.subTest(entries=entries):
                colours = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(entries)]
                write(self.path("p.act"), table(colours))
                self.ok("--map", "p.act", "--force", "in.png")
                png = read(self.path("in-map.png"))
                self.assertEqual(png[24], depth)  # IHDR bit depth
                with Image.open(self.path("in-map.png")) as im:
                    self.assertEqual(im.getpalette()[:3 * entries], [c for colour in colours for c in colour])
                    self.assertEqual(len(im.getpalette()), 3 * entries)
                    written = bytes(im.getdata())
                act = table(colours)[:768]
                self.assertEqual(written, library_remap(list(picture.getdata()), 30, 20, act, entries, 1))

    def test_palettes_from_png_and_refusals(self):
        write(self.path("in.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        colours = FIXTURE_PALETTE[:16]
        write(self.path("indexed.png"), encode_png(fixture_rows(PALETTE, 4), PALETTE, 4, colours))
        self.ok("--nofs", "--map", "indexed.png", "in.png")
        with Image.open(self.path("in-map.png")) as im:
            self.assertEqual(im.getpalette(), [c for colour in colours for c in colour])
        write(self.path("short.act"), bytes(700))
        write(self.path("zero.act"), bytes(768) + struct.pack(">HH", 0, 0))
        cases = [
            ("short.act", "short.act: not a palette: a colour table is 768 or 772 bytes, this file 700, "
                          "and it is no indexed PNG"),
            ("zero.act", "zero.act: a colour table whose count says 0 entries; it holds 1 to 256"),
            ("in.png", "in.png: a PNG without a palette (not an indexed PNG)"),
            ("nothing.act", "nothing.act: cannot read: No such file or directory"),
        ]
        for name, line in cases:
            with self.subTest(name):
                r = self.run_tintsort("--map", name, "--force", "in.png")
                self.assertEqual((r.returncode, r.stderr.decode()), (1, line + "\n"))


class SharedPalette(ProgramCase):
    """--shared: one palette from all the pictures' pixels as one sequence."""

    def test_equals_the_library_over_the_concatenation_whatever_the_jobs(self):
        crops = [sample_crop("chelsea.bmp", (i * 50, 20, i * 50 + 41 + i, 50)) for i in range(4)]
        names = []
        for i, c in enumerate(crops):
            names.append(f"f{i}.png")
            c.save(self.path(names[-1]))
            write(self.path(f"f{i}.rgb"), raw_pixels(c.getdata()))
        for method in ("oct", "neu"):
            with self.subTest(method=method):
                args = ["quantize", str(METHOD_NUMBER[method])]
                for i, c in enumerate(crops):
                    args += [str(c.width), str(c.height), self.path(f"f{i}.rgb")]
                act = subprocess.run([LIBRARY_TOOL, *args], capture_output=True, check=True).stdout
                for jobs in ("1", "3"):
                    self.ok("--shared", "--method", method, "-j", jobs, "--palette", "s.act", "--force", *names)
                    self.assertEqual(read(self.path("s.act")), act)
                    for i, c in enumerate(crops):
                        with Image.open(self.path(f"f{i}-{method}.png")) as im:
                            self.assertEqual(im.getpalette(), list(act))
                            self.assertEqual(bytes(im.getdata()),
                                             library_remap(list(c.getdata()), c.width, c.height, act, 256, 1))

    def test_many_small_pictures_on_many_workers_all_count_as_decoded(self):
        # Workers finishing at once once lost each other's "decoded" marks.
        names = []
        for i in range(64):
            names.append(f"p{i}.png")
            Image.new("RGB", (3, 2), (4 * i, 100, 200 - i)).save(self.path(names[-1]))
        for _ in range(5):
            self.ok("--shared", "-j", "8", "--force", *names)
        for name in names:
            self.assertTrue(os.path.exists(self.path(name[:-4] + "-neu.png")), name)

    def test_refusals_write_nothing(self):
        write(self.path("a.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        write(self.path("broken.png"), b"not a picture")
        big = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0))
        write(self.path("big1.png"), big)
        write(self.path("big2.png"), big)
        r = self.run_tintsort("--shared", "a.png", "big1.png", "big2.png")
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "tintsort: the pictures hold 800000091 pixels together, past the limit of 715827882 "
                             "for one shared palette\n"))
        r = self.run_tintsort("--shared", "a.png", "broken.png")
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "broken.png: not a picture: neither PNG, JPEG nor BMP\n"
                             "tintsort: nothing written: --shared builds its palette from every input\n"))
        self.assertNoStrayFiles(["a.png", "broken.png", "big1.png", "big2.png"])


class ColourCounts(ProgramCase):
    """--colors N: the library's palette of N entries, its used entries at the least bit depth."""

    def test_each_count_is_the_library_palette_in_the_png_and_the_table(self):
        picture = sample_crop("coffee.bmp", (40, 30, 120, 90))  # 80 x 60
        picture.save(self.path("in.png"))
        write(self.path("in.rgb"), raw_pixels(picture.getdata()))
        pixels = list(picture.getdata())
        for method in ("oct", "neu"):
            for colours in (2, 3, 7, 16, 17, 64, 100, 255, 256):
                with self.subTest(method=method, colours=colours):
                    built = subprocess.run([LIBRARY_TOOL, "quantize", f"{METHOD_NUMBER[method]}:{colours}", "80", "60",
                                            self.path("in.rgb")], capture_output=True, check=True).stdout
                    entries = [tuple(built[3 * i:3 * i + 3]) for i in range(colours)]
                    self.ok("--nofs", "-c", str(colours), "--method", method, "--palette", "p.act", "--force",
                            "-o", "out.png", "in.png")
                    # 256 entries: the classic table; fewer: the table with its count.
                    expected_table = table(entries) if colours < 256 else table(entries)[:768]
                    self.assertEqual(read(self.path("p.act")), expected_table)
                    indexes = library_remap(pixels, 80, 60, table(entries)[:768], colours, 0)
                    used = sorted(set(indexes))
                    png = read(self.path("out.png"))
                    self.assertEqual(png[24], next(d for d in (1, 2, 4, 8) if len(used) <= 1 << d))
                    with Image.open(self.path("out.png")) as im:
                        self.assertEqual(im.getpalette(), [c for i in used for c in entries[i]])
                        self.assertEqual(list(im.convert("RGB").getdata()), [entries[i] for i in indexes])
                    # The written table maps the picture back to the same pixels.
                    self.ok("--nofs", "--map", "p.act", "--force", "-o", "again.png", "in.png")
                    self.assertEqual(decoded(self.path("again.png")), decoded(self.path("out.png")))


class Defaults(ProgramCase):
    """Exact colours, the box split refined and damped diffusion, and --classic as before them."""

    CLASSIC_RUN = []

    def setUp(self):
        super().setUp()
        self.picture = sample_crop("coffee.bmp", (40, 30, 120, 90))  # 80 x 60
        self.picture.save(self.path("in.png"))
        write(self.path("in.rgb"), raw_pixels(self.picture.getdata()))
        self.pixels = list(self.picture.getdata())

    def library_picture(self, method, dither, colours=256):
        """The picture as the library builds and maps it with exact colours and refinement."""
        built = subprocess.run([LIBRARY_TOOL, "quantize", f"{METHOD_NUMBER[method]}:{colours},refined", "80", "60",
                                self.path("in.rgb")], capture_output=True, check=True).stdout
        entries = [tuple(built[3 * i:3 * i + 3]) for i in range(len(built) // 3)]
        indexes = library_remap(self.pixels, 80, 60, table(entries)[:768], len(entries), dither)
        return [entries[i] for i in indexes]

    def test_each_dither_and_method_is_the_library_with_exact_colours_and_refinement(self):
        cases = [([], "oct", 2), (["--dither", "damped"], "oct", 2), (["--dither", "fs"], "oct", 1),
                 (["--dither", "none"], "oct", 0), (["--nofs"], "oct", 0), (["--method", "neu"], "neu", 2),
                 (["--method", "neu", "--dither", "fs", "-c", "17"], "neu", 1), (["-c", "5", "--nofs"], "oct", 0)]
        for args, method, dither in cases:
            with self.subTest(args=args):
                colours = int(args[args.index("-c") + 1]) if "-c" in args else 256
                self.ok(*args, "--force", "-o", "out.png", "in.png")
                with Image.open(self.path("out.png")) as im:
                    written = list(im.convert("RGB").getdata())
                self.assertEqual(written, self.library_picture(method, dither, colours))

    def test_output_names_follow_the_method_and_bad_dithers_are_refused(self):
        self.ok("in.png")
        self.ok("--method", "neu", "in.png")
        self.assertNoStrayFiles(["in.png", "in.rgb", "in-oct.png", "in-neu.png"])
        for value in ("", "FS", "floyd", "damped2"):
            with self.subTest(value=value):
                r = self.run_tintsort("--dither", value, "--force", "in.png")
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"--dither is fs, damped or none", r.stderr)

    def test_a_picture_of_few_colours_keeps_every_pixel_with_every_dither(self):
        rng = random.Random(5)
        colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(200)]
        few = Image.new("RGB", (90, 70))
        few.putdata([colours[(i * 7) % 200 if i < 200 else rng.randrange(200)] for i in range(90 * 70)])
        few.save(self.path("few.png"))
        for args in ([], ["--dither", "fs"], ["--method", "neu"], ["-c", "200"]):
            with self.subTest(args=args):
                self.ok(*args, "--force", "-o", "out.png", "few.png")
                with Image.open(self.path("out.png")) as im:
                    self.assertEqual(list(im.convert("RGB").getdata()), list(few.getdata()))
                    self.assertEqual(len(im.getpalette()) // 3, 200)
        # One colour fewer than the picture's: the quantizer's palette, not every pixel kept.
        self.ok("-c", "199", "--force", "-o", "out.png", "few.png")
        with Image.open(self.path("out.png")) as im:
            self.assertNotEqual(list(im.convert("RGB").getdata()), list(few.getdata()))

    # Palette and indexes of the outputs of tintsort before these defaults (at
    # commit 3bd2b59), SHA-256 of the decoded palette then indexes: --classic
    # gives them still. The network's 16 colours are those of its weighed
    # bias and its samples spread over the picture (1.4.0).
    EARLIER = {
        ("astronaut", ()): "043ac5c91d8bf9f0",
        ("astronaut", ("--nofs",)): "83132e78a8000c9c",
        ("astronaut", ("--method", "oct")): "ca02dd4f52540fa2",
        ("astronaut", ("--colors", "16")): "738c43fe895d8e9f",
        ("astronaut", ("--method", "oct", "--colors", "100", "--nofs")): "48a46f74f9513c9c",
        ("coffee", ()): "7b28c8a6e58dc272",
        ("coffee", ("--nofs",)): "a0dd7cedfc7cd657",
        ("coffee", ("--method", "oct")): "9bc46f704120fa93",
        ("coffee", ("--colors", "16")): "b6fc4a454d5a0480",
        ("coffee", ("--method", "oct", "--colors", "100", "--nofs")): "e2396426b10a0423",
    }

    def test_classic_gives_the_earlier_outputs(self):
        sample_crop("astronaut.bmp", (150, 40, 247, 103)).save(self.path("astronaut.png"))
        sample_crop("coffee.bmp", (0, 0, 120, 90)).save(self.path("coffee.png"))
        for (name, args), expected in self.EARLIER.items():
            with self.subTest(name=name, args=args):
                self.ok("--classic", *args, "--force", "-o", "out.png", f"{name}.png")
                with Image.open(self.path("out.png")) as im:
                    got = hashlib.sha256(bytes(im.getpalette()) + im.tobytes()).hexdigest()[:16]
                self.assertEqual(got, expected)
        # --classic is the network with Floyd-Steinberg, named -neu.png, unless told otherwise.
        self.ok("--classic", "in.png")
        self.ok("--classic", "--method", "oct", "--dither", "damped", "in.png")
        self.assertNoStrayFiles(["in.png", "in.rgb", "astronaut.png", "coffee.png", "out.png", "in-neu.png", "in-oct.png"])
        with Image.open(self.path("in-oct.png")) as im:
            damped = list(im.convert("RGB").getdata())
        act = subprocess.run([LIBRARY_TOOL, "quantize", "0", "80", "60", self.path("in.rgb")], capture_output=True,
                             check=True).stdout
        self.assertEqual(damped, [act_colours(act)[i] for i in library_remap(self.pixels, 80, 60, act, 256, 2)])


def row_filters(png):
    """The filter type of each row of an indexed PNG, in the order of the rows."""
    found = chunks_of(png)
    at = found[0][0]
    width, height, depth = struct.unpack(">IIB", png[at + 8:at + 17])
    data = zlib.decompress(b"".join(png[a + 8:a + 8 + n] for a, kind, n in found if kind == b"IDAT"))
    stride = (width * depth + 7) // 8 + 1
    return [data[y * stride] for y in range(height)]


PIECE_BYTES = 1 << 20  # png_pieces.h: the filtered bytes of a piece at least


def piecewise_stream(rows, stride, level):
    """The zlib stream of filtered `rows` as the default files hold it: pieces
    of whole rows (at least PIECE_BYTES each), each deflated after the 32 KiB
    before it as its dictionary and ended by a sync flush, the last by the
    stream's end; zlib's header before them, the Adler-32 after."""
    piece = max(1, -(-PIECE_BYTES // stride)) * stride
    out = zlib.compress(b"", level)[:2]
    for start in range(0, len(rows), piece):
        dictionary = rows[max(0, start - 32768):start]
        z = zlib.compressobj(level, zlib.DEFLATED, -15, 8, **({"zdict": dictionary} if dictionary else {}))
        last = start + piece >= len(rows)
        out += z.compress(rows[start:start + piece]) + z.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH)
    return out + struct.pack(">I", zlib.adler32(rows))


def deflate_levels(png, pieces=True):
    """The zlib levels whose stream of the PNG's rows is its IDAT: in pieces
    (piecewise_stream) or, for --classic's files, one stream with the window
    and memory of libspng's defaults; levels may agree on a picture."""
    found = chunks_of(png)
    at = found[0][0]
    width, depth = struct.unpack(">I", png[at + 8:at + 12])[0], png[at + 16]
    stride = (width * depth + 7) // 8 + 1
    idat = b"".join(png[a + 8:a + 8 + n] for a, kind, n in found if kind == b"IDAT")
    rows = zlib.decompress(idat)
    levels = set()
    for level in range(10):
        if pieces:
            stream = piecewise_stream(rows, stride, level)
        else:
            z = zlib.compressobj(level, zlib.DEFLATED, 15, 8)
            stream = z.compress(rows) + z.flush()
        if stream == idat:
            levels.add(level)
    return levels


class EncodingCase(ProgramCase):
    """The default PNG: each picture's rows filtered as its smallest trial says,
    read back by Pillow as the very pixels at every bit depth; --classic's rows
    stay unfiltered. Its cases come in groups of about one size, which CTest
    runs side by side."""

    CLASSIC_RUN = []
    # Wide enough for the sample to skip bands (past 2^18 pixels) or small
    # enough to be its own sample.
    SIZES = ((61, 37), (700, 400))

    @staticmethod
    def indexes(pattern, width, height, n, rng):
        if pattern == "noise":  # no neighbour predicts another: no filter
            return [rng.randrange(n) for _ in range(width * height)]
        if pattern == "columns":  # every row the one above: any filter serves
            return [x % n for _ in range(height) for x in range(width)]
        offsets = [rng.randrange(n) for _ in range(height)]  # each row a ramp from its own start: sub
        return [(x // 3 + offsets[y]) % n for y in range(height) for x in range(width)]

    def check_every_filter_reads_back_as_the_picture(self, depths):
        """`depths`: (palette entries, the PNG's bit depth) pairs."""
        expected_filter = {"noise": 0, "columns": None, "ramp": 1}
        rng = random.Random(29)
        for n, depth in depths:
            colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
            write(self.path("p.act"), table(colours))
            for width, height in self.SIZES:
                for pattern, kind in expected_filter.items():
                    if n <= 4 and pattern == "ramp":
                        continue  # too few indexes for a ramp
                    picture = Image.new("RGB", (width, height))
                    picture.putdata([colours[i] for i in self.indexes(pattern, width, height, n, rng)])
                    picture.save(self.path("in.png"))
                    for args in ([], ["--nofs", "--map", "p.act"]):
                        with self.subTest(n=n, size=(width, height), pattern=pattern, args=args):
                            self.ok(*args, "--force", "-o", "out.png", "in.png")
                            png = read(self.path("out.png"))
                            self.assertEqual(png[24], depth)  # IHDR bit depth
                            self.assertEqual(decoded(self.path("out.png")), list(picture.getdata()))
                            filters = set(row_filters(png))
                            if n == 200 and kind is not None:
                                self.assertEqual(filters, {kind})
                            classic = ["--classic"] + (["--method", "oct"] if not args else [])
                            self.ok(*args, *classic, "--force", "-o", "classic.png", "in.png")
                            self.assertEqual(set(row_filters(read(self.path("classic.png")))), {0})


class Encoding(EncodingCase):
    def test_every_filter_and_bit_depth_below_a_byte_reads_back_as_the_picture(self):
        self.check_every_filter_reads_back_as_the_picture(((2, 1), (4, 2), (16, 4)))

    def test_translucent_entries_stay_first(self):
        colours = [(0, 0, 0, 0), (200, 10, 10, 128), (10, 200, 10, 64)] + [(40 * k, 255 - 40 * k, 90, 255) for k in range(6)]
        palette = Image.new("P", (len(colours), 1))
        palette.putpalette([c for colour in colours for c in colour[:3]])
        palette.putdata(range(len(colours)))
        palette.save(self.path("p.png"), transparency=bytes(c[3] for c in colours[:3]))
        for width, height in self.SIZES:
            picture = Image.new("RGBA", (width, height))
            picture.putdata([colours[(x + y // 5) % len(colours)] for y in range(height) for x in range(width)])
            picture.save(self.path("in.png"))
            with self.subTest(size=(width, height)):
                self.ok("--nofs", "--map", "p.png", "--force", "-o", "out.png", "in.png")
                png = read(self.path("out.png"))
                trns = [data for at, kind, n in chunks_of(png) if kind == b"tRNS" for data in [png[at + 8:at + 8 + n]]]
                self.assertEqual(trns, [bytes([0, 128, 64])])
                with Image.open(self.path("out.png")) as im:
                    self.assertEqual(list(im.convert("RGBA").getdata()), list(picture.getdata()))


class EncodingByteDepth(EncodingCase):
    def test_every_filter_at_a_byte_a_pixel_reads_back_as_the_picture(self):
        self.check_every_filter_reads_back_as_the_picture(((200, 8),))


class EncodingLevels(EncodingCase):
    def test_level_9_only_for_files_of_at_most_a_bit_a_pixel_unless_given(self):
        rng = random.Random(30)
        colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(200)]
        flat = Image.new("RGB", (640, 480))
        flat.putdata([colours[(x // 40 + 3 * (y // 30)) % 200] for y in range(480) for x in range(640)])
        flat.save(self.path("flat.png"))
        # The flat picture over noise: some bits a pixel, and levels 7 and 9 differ on its top.
        mixed = flat.copy()
        mixed.paste(Image.frombytes("RGB", (640, 240), bytes(rng.randrange(256) for _ in range(640 * 240 * 3))), (0, 240))
        mixed.save(self.path("mixed.png"))
        for name, args, level, not_level in (("flat", [], 9, 7), ("mixed", [], 7, 9), ("flat", ["--level", "4"], 4, 9),
                                             ("mixed", ["--level", "9"], 9, 7), ("flat", ["--classic"], 7, 9),
                                             ("flat", ["--classic", "--level", "1"], 1, 9)):
            with self.subTest(name=name, args=args):
                self.ok(*args, "--force", "-o", "out.png", f"{name}.png")
                levels = deflate_levels(read(self.path("out.png")), pieces="--classic" not in args)
                self.assertIn(level, levels)
                self.assertNotIn(not_level, levels)

    def test_level_changes_the_bytes_never_the_pixels(self):
        picture = smooth_picture(300, 200)
        picture.save(self.path("in.png"))
        self.ok("--force", "-o", "out.png", "in.png")
        pixels = decoded(self.path("out.png"))
        for level in ("0", "1", "9"):
            with self.subTest(level=level):
                self.ok("--level", level, "--force", "-o", f"level{level}.png", "in.png")
                self.assertEqual(decoded(self.path(f"level{level}.png")), pixels)
        self.assertGreater(os.path.getsize(self.path("level0.png")), os.path.getsize(self.path("level1.png")))


class EncodingPieces(EncodingCase):
    def test_rows_in_pieces_give_one_file_for_every_thread_count(self):
        # Two pieces or more at each depth; the rows repeat every 9, so deflate
        # reaches back across pieces, and the noise keeps the filters apart.
        rng = random.Random(32)
        band = Image.frombytes("RGB", (1600, 9), bytes(rng.randrange(256) for _ in range(1600 * 9 * 3)))
        picture = Image.new("RGB", (1600, 1400))
        for y in range(0, 1400, 9):
            picture.paste(band, (0, y))
        picture.save(self.path("in.png"))
        for entries in (200, 16):  # depths 8 and 4: fewer bits need more rows for two pieces
            colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(entries)]
            write(self.path("p.act"), table(colours))
            with self.subTest(entries=entries):
                self.ok("--nofs", "--map", "p.act", "--classic", "--force", "-o", "classic.png", "in.png")
                one = self.ok("--nofs", "--map", "p.act", "--threads", "1", "-o", "-", "in.png").stdout
                self.assertGreater(sum(1 for _, kind, _ in chunks_of(one) if kind == b"IDAT"), 1)
                write(self.path("out.png"), one)
                self.assertEqual(decoded(self.path("out.png")), decoded(self.path("classic.png")))
                for threads in ("3", "16"):
                    self.assertEqual(self.ok("--nofs", "--map", "p.act", "--threads", threads, "-o", "-", "in.png").stdout,
                                     one, threads)


def chunks_of(png):
    """Each chunk of a PNG as (offset, type, data length)."""
    at, found = 8, []
    while at < len(png):
        length = struct.unpack(">I", png[at:at + 4])[0]
        found.append((at, png[at + 4:at + 8], length))
        at += 12 + length
    return found


def with_chunk_crc_broken(png, kind, last=False):
    """The PNG with the checksum of its first (or last) chunk of `kind` flipped."""
    at, _, length = [c for c in chunks_of(png) if c[1] == kind][-1 if last else 0]
    broken = bytearray(png)
    broken[at + 8 + length] ^= 0xFF
    return bytes(broken)


def with_chunks_before_idat(png, extra):
    at = [c for c in chunks_of(png) if c[1] == b"IDAT"][0][0]
    return png[:at] + extra + png[at:]


def split_idat(png):
    """The PNG with its image data in two IDAT chunks."""
    at, _, length = [c for c in chunks_of(png) if c[1] == b"IDAT"][0]
    data = png[at + 8:at + 8 + length]
    return png[:at] + chunk(b"IDAT", data[:length // 2]) + chunk(b"IDAT", data[length // 2:]) + png[at + 12 + length:]


def smooth_picture(width, height):
    """A large picture that compresses well and is quick to make."""
    grey = Image.linear_gradient("L").resize((width, height))
    return Image.merge("RGB", (grey, grey.transpose(Image.Transpose.FLIP_LEFT_RIGHT), grey.rotate(180)))


class Overwrites(ProgramCase):
    """No file of the user's is replaced by mistake: not an input, not an output of the
    same run, not a device; nothing is left behind when a write cannot finish."""

    def setUp(self):
        super().setUp()
        self.png = encode_png(fixture_rows(RGB, 8), RGB, 8)
        write(self.path("a.png"), self.png)
        write(self.path("b.png"), self.png)

    def test_the_palette_never_replaces_an_input_or_an_output(self):
        cases = [
            (["--force", "--palette", "a.png", "a.png"], "a.png: the palette a.png would replace the input a.png"),
            (["--force", "--palette", "./b.png", "-o", "out.png", "b.png"],
             "b.png: the palette ./b.png would replace the input b.png"),
            (["--force", "--palette", "b-neu.png", "b.png"],
             "b.png: the palette b-neu.png would replace the output b-neu.png"),
            (["--palette", "b-neu.png", "b.png"], "b.png: the palette b-neu.png would replace the output b-neu.png"),
            (["--force", "--palette", "x.png", "-o", "./x.png", "a.png"],
             "a.png: the palette x.png would replace the output ./x.png"),
            (["--force", "--shared", "--palette", "b.png", "a.png", "b.png"],
             "tintsort: the shared palette: the palette b.png would replace the input b.png"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.run_tintsort(*args)
                self.assertEqual((r.returncode, r.stderr.decode()), (1, line + "\n"))
                self.assertNoStrayFiles(["a.png", "b.png"])
                self.assertEqual((read(self.path("a.png")), read(self.path("b.png"))), (self.png, self.png))

    def test_an_output_never_replaces_another_input(self):
        sample_crop("coffee.bmp", (0, 0, 30, 20)).save(self.path("photo.jpg"))
        write(self.path("photo.png"), self.png)
        r = self.run_tintsort("-j", "1", "--ext", ".png", "photo.jpg", "photo.png")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sorted(r.stderr.decode().splitlines()),
                         ["photo.jpg: the output photo.png would replace the input photo.png",
                          "photo.png: the output photo.png would replace the input (--force replaces it in place)"])
        self.assertEqual(read(self.path("photo.png")), self.png)
        # --force converts photo.png in place, but still never over another input.
        r = self.run_tintsort("-j", "1", "--force", "--ext", ".png", "photo.jpg", "photo.png")
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "photo.jpg: the output photo.png would replace the input photo.png\n"))
        with Image.open(self.path("photo.png")) as im:
            self.assertEqual((im.mode, im.size), ("P", (13, 7)))
        # Another spelling of the same file, and a link to it, are the same input.
        other = encode_png(fixture_rows(RGB, 8, seed=2), RGB, 8)
        write(self.path("a-neu.png"), other)
        os.symlink("a-neu.png", self.path("link-neu.png"))
        write(self.path("link.png"), self.png)
        r = self.run_tintsort("-j", "1", "--force", "a.png", "./a-neu.png", "link.png")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sorted(r.stderr.decode().splitlines()),
                         ["a.png: the output a-neu.png would replace the input ./a-neu.png",
                          "link.png: the output link-neu.png would replace the input ./a-neu.png"])
        self.assertEqual(read(self.path("a-neu.png")), other)
        self.assertEqual(len(decoded(self.path("a-neu-neu.png"))), 13 * 7)
        # The --map file is read as much as the pictures are.
        write(self.path("p.act"), table(FIXTURE_PALETTE[:16]))
        r = self.run_tintsort("--force", "--map", "p.act", "-o", "p.act", "a.png")
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "a.png: the output p.act would replace the input p.act\n"))
        self.assertEqual(read(self.path("p.act")), table(FIXTURE_PALETTE[:16]))

    def test_force_converts_an_input_in_place_keeping_its_owner_mode_and_times(self):
        expected = self.ok("-o", "-", "a.png").stdout
        mtime = 1_500_000_000_987_654_321
        for args in (["--ext", ".png", "a.png", "b.png"], ["-o", "./a.png", "a.png"]):
            with self.subTest(args=args):
                for name in ("a.png", "b.png", "hard.png"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                write(self.path("a.png"), self.png)
                write(self.path("b.png"), self.png)
                os.link(self.path("a.png"), self.path("hard.png"))
                os.chmod(self.path("a.png"), 0o640)
                os.chown(self.path("a.png"), 1234, 5678)
                os.utime(self.path("a.png"), ns=(mtime, mtime))
                self.ok("--force", *args)
                self.assertEqual(read(self.path("a.png")), expected)
                after = os.stat(self.path("a.png"))
                self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid, after.st_mtime_ns),
                                 (0o640, 1234, 5678, mtime))
                # The rename breaks the hard link: the other name keeps the old file.
                self.assertEqual(read(self.path("hard.png")), self.png)
                self.assertNoStrayFiles(["a.png", "b.png", "hard.png"])

    def test_an_output_directory_takes_every_output(self):
        os.mkdir(self.path("out"))
        os.mkdir(self.path("x"))
        os.mkdir(self.path("y"))
        expected = self.ok("-o", "-", "a.png").stdout
        for name in ("x/photo.png", "y/photo.png", "x/c.png"):
            write(self.path(name), self.png)
        self.ok("-d", "out", "--palette", "p.act", "a.png")
        self.ok("--output-dir", "out/", "x/c.png")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a-neu.png", "c-neu.png"])
        self.assertEqual((read(self.path("out/a-neu.png")), read(self.path("out/c-neu.png"))), (expected, expected))
        self.assertEqual(len(read(self.path("p.act"))), 768)
        self.assertEqual(self.ok("-d", "out", "-", stdin=self.png).stdout, expected)
        # Outputs that would meet in the directory are all refused, before anything is written.
        r = self.run_tintsort("-d", "out", "--force", "x/photo.png", "b.png", "y/photo.png")
        self.assertEqual((r.returncode, sorted(r.stderr.decode().splitlines())), (1, [
            "x/photo.png: out/photo-neu.png is also the output of y/photo.png; give each its own name",
            "y/photo.png: out/photo-neu.png is also the output of x/photo.png; give each its own name"]))
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a-neu.png", "b-neu.png", "c-neu.png"])
        for directory, reason in (("nowhere", "No such file or directory"), ("a.png", "Not a directory")):
            with self.subTest(directory=directory):
                r = self.run_tintsort("-d", directory, "b.png")
                self.assertEqual((r.returncode, r.stderr.decode()),
                                 (1, f"{directory}: cannot be the output directory: {reason}\n"))
        self.assertNoStrayFiles(["a.png", "b.png", "out", "x", "y", "p.act"])

    def test_devices_are_written_into_never_replaced(self):
        expected = self.ok("-o", "-", "a.png").stdout
        try:
            os.mknod(self.path("null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            with open(self.path("null"), "wb") as null:
                null.write(b"x")
        except OSError as e:
            self.skipTest(f"no device node can be made and opened here: {e}")
        for args in (["--force", "-o", "null"], ["-o", "null"]):
            with self.subTest(args=args):
                self.ok(*args, "a.png")
                self.assertTrue(stat.S_ISCHR(os.lstat(self.path("null")).st_mode))
        # A FIFO gets the bytes as they are, through a link too.
        os.mkfifo(self.path("fifo"))
        os.symlink("fifo", self.path("to-fifo.png"))
        for name in ("fifo", "to-fifo.png"):
            with self.subTest(name=name):
                reader = subprocess.Popen(["cat", "fifo"], cwd=self.dir, stdout=subprocess.PIPE)
                try:
                    self.ok("--force", "-o", name, "a.png")
                    self.assertEqual(reader.communicate(timeout=30)[0], expected)
                finally:
                    reader.kill()
                    reader.wait()
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("fifo")).st_mode))
        self.assertNoStrayFiles(["a.png", "b.png", "null", "fifo", "to-fifo.png"])

    def test_links_are_followed_and_standard_output_written_in_place(self):
        expected = self.ok("-o", "-", "a.png").stdout
        os.symlink("/proc/self/fd/1", self.path("stdout.png"))
        self.assertEqual(self.ok("--force", "-o", "stdout.png", "a.png").stdout, expected)
        self.assertTrue(os.path.islink(self.path("stdout.png")))
        # Standard output is not replaced even when it is a file of its own.
        write(self.path("log"), b"")
        with open(self.path("log"), "ab") as log:
            log.write(b"earlier lines\n")
            log.flush()
            r = self.run_tintsort("--force", "-o", "stdout.png", "a.png", stdout=log)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(read(self.path("log")), b"earlier lines\n" + expected)
        # A link to a regular file: its target is replaced, in its own directory.
        os.mkdir(self.path("sub"))
        os.mkdir(self.path("links"))
        write(self.path("sub/target.png"), b"old")
        os.symlink("sub/target.png", self.path("link.png"))
        os.symlink("../sub/target.png", self.path("links/link.png"))
        for name in ("link.png", "links/link.png"):
            with self.subTest(name=name):
                r = self.run_tintsort("-o", name, "a.png")
                self.assertEqual((r.returncode, r.stderr.decode()),
                                 (1, f"a.png: {name} already exists (--force replaces it)\n"))
                write(self.path("sub/target.png"), b"old")
                self.ok("--force", "-o", name, "b.png")
                self.assertTrue(os.path.islink(self.path(name)))
                self.assertEqual(read(self.path("sub/target.png")), expected)
        self.assertEqual(os.listdir(self.path("sub")), ["target.png"])
        self.assertEqual(os.listdir(self.path("links")), ["link.png"])

    def test_a_signal_while_writing_leaves_no_temporary_file(self):
        noise = Image.frombytes("RGB", (2000, 2000), random.Random(8).randbytes(2000 * 2000 * 3))
        noise.save(self.path("noise.png"), compress_level=0)
        command = [TINTSORT, *self.CLASSIC_RUN, "--method", "oct", "--nofs", "--level", "0", "--force", "noise.png"]
        for sig in (signal.SIGQUIT, signal.SIGHUP):
            with self.subTest(signal=sig):
                # Stopped as soon as its temporary file appears, then signalled.
                for _ in range(5):
                    p = subprocess.Popen(command, cwd=self.dir, preexec_fn=with_limits({}))
                    while p.poll() is None and not any(n.startswith(".noise") for n in os.listdir(self.dir)):
                        pass
                    p.send_signal(signal.SIGSTOP)
                    caught = any(n.startswith(".noise") for n in os.listdir(self.dir))
                    p.send_signal(sig)
                    p.send_signal(signal.SIGCONT)
                    p.wait(timeout=60)
                    if caught:
                        break
                else:
                    self.skipTest("the write was always over before the program could be stopped")
                self.assertEqual(p.returncode, -sig)
                self.assertNoStrayFiles(["a.png", "b.png", "noise.png"] +
                                        (["noise-oct.png"] if os.path.exists(self.path("noise-oct.png")) else []))

    def test_a_signal_pending_as_the_run_ends_still_ends_it(self):
        # Sent to the main thread, which blocks it, the signal waits there as
        # one does that the signal thread has not yet taken when the last file
        # is written: the program must not exit with 0 over it.
        expected = self.ok("-o", "-", "a.png").stdout
        p = subprocess.Popen([TINTSORT, *self.CLASSIC_RUN, "--force", "-o", "out.png", "-"], cwd=self.dir,
                             stdin=subprocess.PIPE, preexec_fn=with_limits({}))
        try:
            # Waiting for its input, past the start of the signal thread.
            while len(os.listdir(f"/proc/{p.pid}/task")) < 2:
                time.sleep(0.001)
            self.assertEqual(ctypes.CDLL(None, use_errno=True).tgkill(p.pid, p.pid, signal.SIGTERM), 0)
            p.communicate(self.png, timeout=60)
        finally:
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, -signal.SIGTERM)
        # The signal waited for the run to end: the whole file, no temporary one.
        self.assertEqual(read(self.path("out.png")), expected)
        self.assertNoStrayFiles(["a.png", "b.png", "out.png"])

    def test_a_file_size_limit_fails_the_write_and_leaves_nothing(self):
        noise = Image.frombytes("RGB", (64, 64), random.Random(7).randbytes(64 * 64 * 3))
        noise.save(self.path("noise.png"))
        r = self.run_tintsort("--force", "-j", "1", "noise.png", "a.png", limits={resource.RLIMIT_FSIZE: 2000})
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "noise.png: cannot write noise-neu.png: File too large\n"))
        self.assertNoStrayFiles(["a.png", "b.png", "noise.png", "a-neu.png"])


@unittest.skipIf(SANITIZED, "an address-space limit cannot hold the sanitizer's shadow memory")
class Memory(ProgramCase):
    """Running out of memory, of address space or of threads is a message for the file
    concerned, never an abort: the rest of the batch is done."""

    def setUp(self):
        super().setUp()
        write(self.path("good.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        # 300 MB of zeros that take no room on the disk.
        with open(self.path("zeros.bin"), "wb") as f:
            f.truncate(300_000_000)

    def test_reading_past_the_memory_is_not_enough_memory(self):
        limit = {resource.RLIMIT_AS: 200_000_000}
        r = self.run_tintsort("-j", "1", "zeros.bin", "good.png", limits=limit)
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "zeros.bin: not enough memory\n"))
        self.assertTrue(os.path.exists(self.path("good-neu.png")))
        with open("/dev/zero", "rb") as zeros:
            r = subprocess.run([TINTSORT, *self.CLASSIC_RUN, "-"], cwd=self.dir, stdin=zeros, capture_output=True, timeout=120,
                               preexec_fn=with_limits({resource.RLIMIT_AS: 500_000_000}))
        self.assertEqual((r.returncode, r.stderr.decode(), r.stdout), (1, "-: not enough memory\n", b""))
        r = self.run_tintsort("--shared", "--force", "good.png", "zeros.bin", limits=limit)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "zeros.bin: not enough memory\n"
                             "tintsort: nothing written: --shared builds its palette from every input\n"))

    def test_default_jobs_keep_within_the_address_space(self):
        smooth_picture(2000, 1500).save(self.path("p0.png"))
        names = [f"p{i}.png" for i in range(6)]
        for name in names[1:]:
            write(self.path(name), read(self.path("p0.png")))
        r = self.run_tintsort("--force", *names, limits={resource.RLIMIT_AS: 150_000_000})
        self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))
        for name in names:
            self.assertEqual(len(decoded(self.path(name[:-4] + "-neu.png"))), 2000 * 1500)

    def test_threads_that_cannot_start_leave_fewer_workers(self):
        names = [f"s{i}.png" for i in range(40)]
        for i, name in enumerate(names):
            write(self.path(name), encode_png(fixture_rows(RGB, 8, seed=i), RGB, 8))
        r = self.run_tintsort("-j", "40", *names, limits={resource.RLIMIT_AS: 60_000_000})
        self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))
        for name in names:
            self.assertTrue(os.path.exists(self.path(name[:-4] + "-neu.png")), name)

    def test_a_jpeg_decoder_out_of_memory_is_not_corrupt(self):
        # Progressive 4:4:4: the decoder's coefficients take twice the picture's
        # bytes, so a limit between the two fails inside the decoder.
        smooth_picture(4000, 4000).save(self.path("big.jpg"), quality=90, progressive=True, subsampling=0)
        r = self.run_tintsort("-j", "1", "big.jpg", limits={resource.RLIMIT_AS: 115_000_000})
        self.assertEqual((r.returncode, r.stderr.decode()), (1, "big.jpg: not enough memory\n"))


class Decoders(ProgramCase):
    """What the decoders refuse as broken, and the files they take that others take."""

    def test_png_palette_indexes_and_critical_checksums(self):
        rows = [[(x % 3,) for x in range(8)] for _ in range(4)]
        rgb = encode_png(fixture_rows(RGB, 8), RGB, 8)
        text = chunk(b"tEXt", b"Comment\0kept or not")
        broken_text = with_chunk_crc_broken(text[:0] + b"\x89PNG\r\n\x1a\n" + text, b"tEXt")[8:]
        inputs = {
            "index.png": encode_png(rows, PALETTE, 8, [(1, 2, 3), (4, 5, 6)]),
            "last_idat.png": with_chunk_crc_broken(split_idat(rgb), b"IDAT", last=True),
            "plte.png": with_chunk_crc_broken(encode_png(rows, PALETTE, 2, [(1, 2, 3)] * 3), b"PLTE"),
            "no_end.png": rgb[:-12],
        }
        for name, data in inputs.items():
            write(self.path(name), data)
        r = self.run_tintsort("-j", "1", *inputs)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines(), [
            "index.png: corrupt PNG: a pixel's palette index 2 is past the palette's 2 entries",
            "last_idat.png: corrupt PNG: invalid chunk checksum",
            "plte.png: corrupt PNG: invalid chunk checksum",
            "no_end.png: truncated PNG: end of stream",
        ])
        self.assertNoStrayFiles(list(inputs))
        # An ancillary chunk with a bad checksum, before or after the image data, is skipped.
        expected = expected_pixels(fixture_rows(RGB, 8), RGB, 8)
        at_end = rgb[:-12] + broken_text + rgb[-12:]
        for name, data in (("before.png", with_chunks_before_idat(rgb, broken_text)), ("after.png", at_end)):
            with self.subTest(name):
                write(self.path(name), data)
                write(self.path("exact.act"), table(sorted(set(expected))))
                self.ok("--nofs", "--map", "exact.act", "--force", "-o", "out.png", name)
                self.assertEqual(decoded(self.path("out.png")), expected)

    def test_png_chunk_limits_are_told(self):
        metadata = b"".join(chunk(b"tEXt", b"Comment\0" + bytes(15 << 20)) for _ in range(5))
        write(self.path("meta.png"), with_chunks_before_idat(encode_png(fixture_rows(RGB, 8), RGB, 8), metadata))
        r = self.run_tintsort("meta.png")
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "meta.png: refused for safety: its metadata chunks hold more than 67108864 bytes "
                             "together, past the limit\n"))

    def test_jpeg_revisions_and_precisions(self):
        sample_crop("chelsea.bmp", (0, 0, 64, 48)).save(self.path("in.jpg"), quality=90)
        jpeg = read(self.path("in.jpg"))
        jfif = jpeg.index(b"JFIF\0")
        revised = jpeg[:jfif + 5] + b"\x02\x01" + jpeg[jfif + 7:]
        frame = jpeg.index(b"\xff\xc0")
        twelve = jpeg[:frame + 4] + b"\x0c" + jpeg[frame + 5:]
        write(self.path("v201.jpg"), revised)
        write(self.path("cut201.jpg"), revised[:600])
        write(self.path("twelve.jpg"), twelve)
        with Image.open(self.path("v201.jpg")) as im:
            pillow = list(im.convert("RGB").getdata())
        self.ok("--nofs", "--method", "oct", "v201.jpg")
        self.assertEqual(len(decoded(self.path("v201-oct.png"))), len(pillow))
        r = self.run_tintsort("-j", "1", "cut201.jpg", "twelve.jpg")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines(), [
            "cut201.jpg: truncated JPEG: Premature end of JPEG file",
            "twelve.jpg: unsupported: 12-bit JPEG",
        ])

    def test_inputs_past_the_byte_limit_are_too_large(self):
        # 7 GB that take no room on the disk: refused from its size, nothing read.
        with open(self.path("huge.png"), "wb") as f:
            f.truncate(7_000_000_000)
        write(self.path("good.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        r = self.run_tintsort("huge.png", "good.png")
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "huge.png: too large: inputs are at most 6442450938 bytes, the most a picture within "
                             "the pixel limit needs\n"))
        self.assertTrue(os.path.exists(self.path("good-neu.png")))

    def test_header_dimensions_past_any_product(self):
        names = []
        for side in (2147483647, 4294967295):
            names.append(f"side{side}.png")
            write(self.path(names[-1]), b"\x89PNG\r\n\x1a\n" +
                  chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) + bytes(100))
        write(self.path("good.png"), encode_png(fixture_rows(RGB, 8), RGB, 8))
        # Their products, and ten times those, are past 64 bits (UndefinedBehaviorSanitizer
        # catches the overflow), and never count in the memory of a run.
        lines = [f"side{side}.png: dimensions {side} x {side} are past the limit of 715827882 pixels"
                 for side in (2147483647, 4294967295)]
        for args, last in (([], []), (["--shared"], ["tintsort: nothing written: --shared builds its palette "
                                                     "from every input"])):
            with self.subTest(args=args):
                r = self.run_tintsort("-j", "1", "--force", *args, *names, "good.png")
                self.assertEqual((r.returncode, r.stderr.decode().splitlines()), (1, lines + last))


if __name__ == "__main__":
    unittest.main()
