// SPDX-License-Identifier: MIT
// The page's PNG reader (js/png_pixels.js) against Pillow on PNGs with
// transparency of every colour type, bit depth and interlace, and its writer
// (js/png.js) read back by Pillow: tRNS up to the last entry that is not
// opaque, none for an opaque palette, every entry for a palette file, rows
// filtered by the filter whose sample deflates smallest; and pictures of
// several deflate pieces, --classic files and palette files byte for byte
// the tintsort program's.
//   node --test web/test/png_test.mjs   (needs /usr/bin/python3 with Pillow,
//   and build/tintsort or the one in $TINTSORT_PROGRAMS)
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import zlib from "node:zlib";

import { pngWithAlpha } from "../js/png_pixels.js";
import { TRIAL_FILTERS, filterRows, indexedPng } from "../js/png.js";
import { readIndexedPng } from "./support.mjs";

// Writes the fixtures into argv[1]: PNGs by Pillow, and by hand for the
// forms Pillow does not write (16 bits a sample, grey below 8 bits, Adam7).
const MAKE_FIXTURES = String.raw`
import random, struct, sys, zlib
from PIL import Image
out = sys.argv[1]
rng = random.Random(7)
def noise(n): return bytes(rng.randrange(256) for _ in range(n))
Image.frombytes("RGBA", (23, 17), noise(4 * 23 * 17)).save(f"{out}/rgba.png")
Image.frombytes("LA", (9, 31), noise(2 * 9 * 31)).save(f"{out}/la.png")
p = Image.frombytes("P", (19, 7), bytes(rng.randrange(40) for _ in range(19 * 7)))
p.putpalette(noise(3 * 40))
p.save(f"{out}/p-trns.png", transparency=bytes([0, 128, 255, 7, 200]))
for bits in (1, 2, 4):
    q = Image.frombytes("P", (13, 5), bytes(rng.randrange(1 << bits) for _ in range(13 * 5)))
    q.putpalette(noise(3 << bits))
    q.save(f"{out}/p{bits}-trns.png", bits=bits, transparency=bytes([90]))
rgb = Image.frombytes("RGB", (11, 6), bytes(v for i in range(66) for v in ((10, 20, 30) if i % 3 else tuple(noise(3)))))
rgb.save(f"{out}/rgb-key.png", transparency=(10, 20, 30))
Image.frombytes("L", (12, 4), bytes(i % 5 * 50 for i in range(48))).save(f"{out}/grey-key.png", transparency=100)
Image.frombytes("RGB", (5, 5), noise(75)).save(f"{out}/opaque.png")

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def by_hand(name, width, height, depth, colour, rows, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    with open(f"{out}/{name}", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
# 16-bit red-green-blue-alpha, each row with another filter byte of 0 (none).
width, height = 7, 3
by_hand("rgba16.png", width, height, 16, 6, b"".join(b"\0" + noise(8 * width) for _ in range(height)))
# Grey at 4 bits, the key 3 transparent (a sample at the file's depth).
samples = [[(x // 2) if x % 2 == 0 else (x // 2 + y) % 16 for x in range(10)] for y in range(2)]
by_hand("grey4-key.png", 10, 2, 4, 0, b"".join(b"\0" + bytes(16 * row[x] + row[x + 1] for x in range(0, 10, 2)) for row in samples),
        chunk(b"tRNS", struct.pack(">H", 3)))
with open(f"{out}/grey4-key.rgba", "wb") as f:
    f.write(bytes(v for row in samples for s in row for v in (17 * s, 17 * s, 17 * s, 0 if s == 3 else 255)))
# Adam7 red-green-blue-alpha: each pass's pixels, rows unfiltered.
width, height = 13, 11
pixels = noise(4 * width * height)
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
data = b""
for x0, y0, dx, dy in passes:
    for y in range(y0, height, dy):
        row = b"".join(pixels[4 * (y * width + x):4 * (y * width + x) + 4] for x in range(x0, width, dx))
        if row:
            data += b"\0" + row
by_hand("rgba-adam7.png", width, height, 8, 6, data, interlace=1)
with open(f"{out}/rgba-adam7.rgba", "wb") as f:
    f.write(pixels)
# Each of the five filters, row y filtered by filter y mod 5.
def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c
width, height = 9, 10
pixels = noise(4 * width * height)
data, up = b"", bytes(4 * width)
for y in range(height):
    row = pixels[4 * width * y:4 * width * (y + 1)]
    left = lambda i: row[i - 4] if i >= 4 else 0
    corner = lambda i: up[i - 4] if i >= 4 else 0
    predict = [lambda i: 0, left, lambda i: up[i], lambda i: (left(i) + up[i]) // 2,
               lambda i: paeth(left(i), up[i], corner(i))][y % 5]
    data += bytes([y % 5]) + bytes((row[i] - predict(i)) % 256 for i in range(len(row)))
    up = row
by_hand("rgba-filters.png", width, height, 8, 6, data)
with open(f"{out}/rgba-filters.rgba", "wb") as f:
    f.write(pixels)
`;

// What Pillow decodes a PNG to, as red-green-blue-alpha bytes.
const PILLOW_RGBA = String.raw`
import sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    sys.stdout.buffer.write(im.convert("RGBA").tobytes())
`;

// Reads back a PNG the writer made: mode, palette, tRNS and pixels.
const PILLOW_INDEXED = String.raw`
import json, sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    alphas = im.info.get("transparency")
    if isinstance(alphas, int):  # Pillow's form of a tRNS whose last entry alone is 0
        alphas = bytes([255] * alphas + [0])
    print(json.dumps({"mode": im.mode, "size": im.size, "palette": im.getpalette(),
                      "transparency": list(alphas) if isinstance(alphas, bytes) else alphas,
                      "indexes": list(im.getdata()), "rgba": list(im.convert("RGBA").tobytes())}))
`;

function python(script, args, encoding = "buffer") {
  const run = spawnSync("/usr/bin/python3", ["-c", script, ...args], { encoding, maxBuffer: 1 << 26 });
  if (run.status !== 0) throw new Error(`python3: ${run.stderr}`);
  return run.stdout;
}

let dir;
before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "tintsort-png-"));
  python(MAKE_FIXTURES, [dir]);
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const fileBlob = (name) => new Blob([fs.readFileSync(path.join(dir, name))]);

describe("the page reads PNGs with transparency as Pillow does", () => {
  const withAlpha = ["rgba.png", "la.png", "p-trns.png", "p1-trns.png", "p2-trns.png", "p4-trns.png", "rgb-key.png",
    "grey-key.png", "rgba16.png", "rgba-adam7.png"];
  for (const name of withAlpha) {
    it(name, async () => {
      const got = await pngWithAlpha(fileBlob(name));
      const want = new Uint8Array(python(PILLOW_RGBA, [path.join(dir, name)]));
      assert.ok(got, "read");
      assert.equal(got.rgba.length, want.length);
      assert.deepEqual(got.rgba, want);
    });
  }

  // Pillow compares a grey key below 8 bits with the scaled sample, so these
  // are checked against the pixels they were made of.
  for (const name of ["rgba-adam7", "rgba-filters", "grey4-key"]) {
    it(`${name}.png: the pixels it was made of`, async () => {
      const got = await pngWithAlpha(fileBlob(`${name}.png`));
      assert.deepEqual(got.rgba, new Uint8Array(fs.readFileSync(path.join(dir, `${name}.rgba`))));
    });
  }

  it("leaves opaque PNGs and other files to the browser", async () => {
    assert.equal(await pngWithAlpha(fileBlob("opaque.png")), null);
    assert.equal(await pngWithAlpha(new Blob([new Uint8Array([1, 2, 3])])), null);
  });
});

describe("the page's indexed PNGs read back by Pillow", () => {
  // Entry 0 transparent, 1 translucent, 2 and 3 opaque; entry 1 unused.
  const palette = new Uint8Array([0, 0, 0, 0, 200, 10, 10, 128, 1, 2, 3, 255, 250, 240, 230, 255]);
  const indexes = new Uint8Array([0, 2, 3, 3, 0, 2]);

  async function readBack(blob) {
    const file = path.join(dir, "written.png");
    fs.writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
    return JSON.parse(python(PILLOW_INDEXED, [file], "utf8"));
  }

  it("the used entries, tRNS up to the last that is not opaque", async () => {
    const got = await readBack(await indexedPng(palette, indexes, 3, 2));
    assert.equal(got.mode, "P");
    assert.deepEqual(got.transparency, [0]);
    assert.deepEqual(got.indexes, [0, 1, 2, 2, 0, 1]);
    assert.deepEqual(got.rgba, [...indexes].flatMap((i) => [...palette.subarray(4 * i, 4 * i + 4)]));
  });

  it("a translucent entry used: its alpha in tRNS", async () => {
    const used = new Uint8Array([1, 3, 0, 1]);
    const got = await readBack(await indexedPng(palette, used, 2, 2));
    assert.deepEqual(got.transparency, [0, 128]);
    assert.deepEqual(got.rgba.filter((_, k) => k % 4 === 3), [128, 255, 0, 128]);
  });

  it("an opaque palette: no tRNS", async () => {
    const opaque = palette.map((v, i) => (i % 4 === 3 ? 255 : v));
    const got = await readBack(await indexedPng(opaque, indexes, 3, 2));
    assert.equal(got.transparency, null);
  });

  it("a palette file: every entry, one pixel", async () => {
    const got = await readBack(await indexedPng(palette, new Uint8Array(1), 1, 1, { allEntries: true }));
    assert.deepEqual(got.size, [1, 1]);
    assert.deepEqual(got.palette, [...palette].filter((_, i) => i % 4 !== 3));
    assert.deepEqual(got.transparency, [0, 128]);
  });
});

// The filter type of each row of a PNG the writer made.
function rowFilters(bytes, rowBytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  const data = [];
  for (let at = 8; at < bytes.length; at += 12 + view.getUint32(at)) {
    if (String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === "IDAT") data.push(bytes.subarray(at + 8, at + 8 + view.getUint32(at)));
  }
  const rows = zlib.inflateSync(Buffer.concat(data));
  return [...rows.filter((_, i) => i % (rowBytes + 1) === 0)];
}

// Indexes of a width x height picture, entry(x, y) each.
function indexesOf(width, height, entry) {
  return Uint8Array.from({ length: width * height }, (_, i) => entry(i % width, Math.floor(i / width)));
}

describe("the page's PNG rows are filtered as the program chooses", () => {
  const palette = new Uint8Array(4 * 256).map((_, i) => (i % 4 === 3 ? 255 : (i * 37) % 251));
  let state = 1;
  const noise = new Uint8Array(1 << 20).map(() => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return state >>> 24;
  });
  // Each filter's picture: rows of steps, a step of its own a row, for Sub;
  // columns of ramps for Up; bands at a slant for Paeth; noise (no filter
  // pays) for none. 600 x 600 is more than a sample's pixels: bands tried.
  const cases = [
    { name: "noise", filter: 0, entry: (x, y) => noise[y * 97 + x] },
    { name: "rows of steps", filter: 1, entry: (x, y) => (x * (noise[y] | 1) + noise[y + 1000]) & 0xff },
    { name: "columns of ramps", filter: 2, entry: (x, y) => (noise[x] + y * (noise[x + 5000] | 1)) & 0xff },
    { name: "slanted bands", filter: 4, entry: (x, y) => (((x + 3 * y) >> 3) + ((5 * x + y) >> 4)) & 0xff },
  ];
  for (const { name, filter, entry } of cases) {
    for (const [width, height] of [[97, 40], [600, 600]]) {
      it(`${name}, ${width} x ${height}: ${["none", "Sub", "Up", "", "Paeth"][filter]}`, async () => {
        const indexes = indexesOf(width, height, entry);
        const blob = await indexedPng(palette, indexes, width, height, { allEntries: true });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        assert.deepEqual(new Set(rowFilters(bytes, width)), new Set([filter]));
        const file = path.join(dir, "filtered.png");
        fs.writeFileSync(file, bytes);
        assert.deepEqual(JSON.parse(python(PILLOW_INDEXED, [file], "utf8")).indexes, [...indexes]);
      });
    }
  }

  it("each filter's rows undone by Pillow give the packed rows", () => {
    const rowBytes = 11;
    const packed = noise.subarray(0, rowBytes * 6);
    for (const filter of TRIAL_FILTERS) {
      const file = path.join(dir, `filter-${filter}.png`);
      const header = new Uint8Array(13);
      new DataView(header.buffer).setUint32(0, rowBytes);
      new DataView(header.buffer).setUint32(4, 6);
      header.set([8, 0, 0, 0, 0], 8); // grey, 8 bits: each byte a pixel
      const chunk = (type, data) => {
        const body = Buffer.concat([Buffer.from(type), data]);
        const length = Buffer.alloc(4);
        length.writeUInt32BE(data.length);
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(zlib.crc32(body));
        return Buffer.concat([length, body, crc]);
      };
      fs.writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
        chunk("IDAT", zlib.deflateSync(filterRows(packed, rowBytes, 6, filter))), chunk("IEND", Buffer.alloc(0))]));
      assert.deepEqual(new Uint8Array(python(PILLOW_RGBA, [file])).filter((_, i) => i % 4 === 0), packed, `filter ${filter}`);
    }
  });
});

// The indexed PNG argv[2] of argv[3] x argv[4] pixels, written from a
// palette of argv[1] entries of 4 bytes and one index a pixel on stdin, as
// red-green-blue-alpha (or red-green-blue when every entry is opaque).
const WRITE_PICTURE = String.raw`
import sys
from PIL import Image
entries, out, width, height = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = sys.stdin.buffer.read()
palette, indexes = data[:4 * entries], data[4 * entries:]
im = Image.frombytes("P", (width, height), indexes)
im.putpalette(palette, rawmode="RGBA")
opaque = all(palette[4 * e + 3] == 255 for e in range(entries))
im.convert("RGB" if opaque else "RGBA").save(out)
`;

function idatCount(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  let count = 0;
  for (let at = 8; at < bytes.length; at += 12 + view.getUint32(at)) {
    count += String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === "IDAT" ? 1 : 0;
  }
  return count;
}

// The program's files are deflated in pieces of at least 1 MiB of filtered
// rows, each with the 32 KiB above it as its dictionary; pictures of three
// pieces or more, rows of odd length, each through the program (its exact
// colours keep every entry), then its palette and indexes through the page.
describe("the page's PNGs of several pieces are the program's files", () => {
  const program = path.join(process.env.TINTSORT_PROGRAMS ?? fileURLToPath(new URL("../../build", import.meta.url)), "tintsort");
  let state = 9;
  const random = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return state >>> 0;
  };
  const colours = (entries, alpha) => Uint8Array.from({ length: 4 * entries }, (_, i) =>
    (i % 4 === 3 ? alpha(i >> 2) : (random() >>> 24)));
  const cases = [
    // Not one bit a pixel: level 7; its sample one piece. Translucent entries: tRNS.
    { name: "256 colours with alpha, slanted noisy bands", width: 1531, height: 1800, entries: 256,
      alpha: (e) => (e < 3 ? 60 * e : 255), entry: (x, y) => (((x + 3 * y) >> 3) + (random() & 3)) & 0xff },
    // 4 bits a pixel (rows of 1025 bytes), at most one bit a pixel: level 9.
    { name: "16 opaque colours in bands, 4 bits", width: 2049, height: 2500, entries: 16,
      alpha: () => 255, entry: (x, y) => ((x >> 5) + (y >> 6)) & 15 },
    // Rows of 70,001 bytes, 15 to a piece: the sample's trials are two pieces.
    { name: "rows wider than a 16th of a piece", width: 70001, height: 40, entries: 256,
      alpha: () => 255, entry: (x, y) => (((x * 3) >> 4) + y + (random() % 5)) & 0xff },
  ];
  // The program's file of the picture of `indexes` on `palette`, with `options`.
  function programFile({ width, height, entries, alpha, entry }, options = []) {
    const palette = colours(entries, alpha);
    // Distinct entries, so that the program's exact colours keep each.
    for (let e = 0; e < entries; ++e) palette[4 * e] = e;
    const input = path.join(dir, "pieces-in.png");
    const output = path.join(dir, "pieces-program.png");
    const made = spawnSync("/usr/bin/python3", ["-c", WRITE_PICTURE, String(entries), input, String(width), String(height)],
      { input: Buffer.concat([palette, indexesOf(width, height, entry)]), maxBuffer: 1 << 26 });
    assert.equal(made.status, 0, `python3: ${made.stderr}`);
    const run = spawnSync(program, ["-q", "--force", ...options, "-o", output, input]);
    assert.equal(run.status, 0, `${program}: ${run.stderr}`);
    return output;
  }

  for (const picture of cases) {
    const { name, width, height } = picture;
    it(`${name}, ${width} x ${height}`, async () => {
      const output = programFile(picture);
      const page = path.join(dir, "pieces-page.png");
      const theirs = readIndexedPng(output);
      const bytes = new Uint8Array(await (await indexedPng(theirs.palette, theirs.indexes, width, height)).arrayBuffer());
      fs.writeFileSync(page, bytes);
      const programBytes = new Uint8Array(fs.readFileSync(output));
      assert.ok(idatCount(programBytes) >= 3, `the program's file is in ${idatCount(programBytes)} pieces`);
      assert.equal(bytes.length, programBytes.length, "the program's length");
      assert.ok(Buffer.from(bytes).equals(Buffer.from(programBytes)), "the program's bytes");
      const back = readIndexedPng(page);
      assert.ok(Buffer.from(back.indexes).equals(Buffer.from(theirs.indexes)), "Pillow reads the program's indexes");
      assert.deepEqual(back.palette, theirs.palette);
    });
  }

  // --classic keeps one zlib stream of unfiltered rows in IDAT chunks of
  // 8192 bytes, and the palette file (translucent entries: a PNG of one
  // pixel) is written so whatever the option.
  it("a --classic file and its palette file, one stream each", async () => {
    const palettePath = path.join(dir, "pieces-palette.png");
    const picture = { width: 301, height: 200, entries: 256, alpha: (e) => (e < 3 ? 60 * e : 255), entry: () => random() & 0xff };
    const output = programFile(picture, ["--classic", "--palette", palettePath]);
    const theirs = readIndexedPng(output);
    const programBytes = fs.readFileSync(output);
    assert.ok(idatCount(programBytes) >= 3, `the program's file is in ${idatCount(programBytes)} IDAT chunks`);
    const classic = await indexedPng(theirs.palette, theirs.indexes, picture.width, picture.height, { classic: true });
    assert.ok(Buffer.from(await classic.arrayBuffer()).equals(programBytes), "the program's --classic bytes");
    const entries = readIndexedPng(palettePath).palette;
    const file = await indexedPng(entries, new Uint8Array(1), 1, 1, { allEntries: true, classic: true });
    assert.ok(Buffer.from(await file.arrayBuffer()).equals(fs.readFileSync(palettePath)), "the program's palette file");
  });
});
