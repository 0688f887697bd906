// SPDX-License-Identifier: MIT
// What the Node tests and the benchmark share: the two WebAssembly builds
// loaded through the page's own wrapper, pictures read from BMP files or
// made in code, and the native library's answers from the reference program.
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { Library } from "../js/tintsort.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, "../..");
const wasmDir = path.join(repo, "web/wasm");
// Built by .ci/web.sh from reference.c against build/lib/libtintsort.a.
export const referenceProgram = process.env.TINTSORT_REFERENCE ?? path.join(repo, "build/web-test/reference");

// Emscripten 3.1.6's ES module output reads these CommonJS names under Node.
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = wasmDir;

export const BUILDS = ["simd128", "scalar"];

export async function loadBuild(name) {
  const { default: factory } = await import(pathToFileURL(path.join(wasmDir, `tintsort-${name}.js`)).href);
  // Handing over the bytes keeps the module from fetching, which Node's
  // fetch cannot do for a file.
  return Library.load(factory, { wasmBinary: fs.readFileSync(path.join(wasmDir, `tintsort-${name}.wasm`)) });
}

// A picture as packed red-green-blue bytes, top row first.
export function picture(name, width, height, rgb) {
  return { name, width, height, rgb };
}

// A picture as packed red-green-blue-alpha bytes, alpha not premultiplied.
export function alphaPicture(name, width, height, rgba) {
  return { name, width, height, rgba };
}

// The 24-bit, 40-byte-header BMP files of samples/: bottom-up rows of
// blue-green-red triples padded to four bytes.
export function readBmp(file) {
  const data = fs.readFileSync(file);
  const offset = data.readUInt32LE(10);
  const width = data.readInt32LE(18);
  const height = data.readInt32LE(22);
  const stride = (3 * width + 3) & ~3;
  const rgb = new Uint8Array(3 * width * height);
  for (let y = 0; y < height; ++y) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      rgb.set([data[row + 3 * x + 2], data[row + 3 * x + 1], data[row + 3 * x]], 3 * (y * width + x));
    }
  }
  return picture(path.basename(file, ".bmp"), width, height, rgb);
}

export function samplePictures() {
  const dir = path.join(repo, "samples");
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith(".bmp"))
    .sort()
    .map((f) => readBmp(path.join(dir, f)));
}

// Bytes of a fixed linear congruential sequence, as the edge pictures of the
// determinism check use.
export function pseudoRandomBytes(count, seed) {
  const bytes = new Uint8Array(count);
  let state = seed;
  for (let i = 0; i < count; ++i) {
    state = (Math.imul(state, 1103515245) + 12345) & 0x7fffffff;
    bytes[i] = (state >> 8) & 0xff;
  }
  return bytes;
}

export function randomPicture(name, width, height, seed) {
  return picture(name, width, height, pseudoRandomBytes(3 * width * height, seed));
}

// `picture` written into a library's memory; release() when done.
export function hold(library, { width, height, rgb, rgba }) {
  const held = library.holdPicture(width, height, { alpha: rgba !== undefined });
  held.bytes().set(rgba ?? rgb);
  return held;
}

// Runs the native reference program with `args`, in which the names of
// `inputs` stand for files holding their bytes; returns the output bytes and
// the milliseconds it reports for the library call.
function native(args, inputs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tintsort-reference-"));
  try {
    const files = {};
    for (const [name, bytes] of Object.entries(inputs)) {
      files[name] = path.join(dir, name);
      fs.writeFileSync(files[name], bytes);
    }
    const argv = [...args.map((a) => files[a] ?? String(a)), path.join(dir, "out")];
    const run = spawnSync(referenceProgram, argv, { encoding: "utf8" });
    if (run.status !== 0) throw new Error(`reference ${args.join(" ")}: ${run.stderr || run.error}`);
    return { bytes: new Uint8Array(fs.readFileSync(path.join(dir, "out"))), milliseconds: Number(run.stdout) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The native library's palette (method "oct" or "neu") and indexes (dither
// "none" or "fs"); for a picture with alpha, palettes of 4 bytes an entry.
export function nativePalette({ width, height, rgb, rgba }, method, sampleFactor = 1, colors = 256) {
  const command = rgba ? "quantize-rgba" : "quantize";
  return native([command, method, `${sampleFactor}:${colors}`, width, height, "pixels"], { pixels: rgba ?? rgb });
}

export function nativeIndexes({ width, height, rgb, rgba }, palette, dither) {
  return native([rgba ? "remap-rgba" : "remap", dither, "palette", width, height, "pixels"], { pixels: rgba ?? rgb, palette });
}

// What Pillow reads from an indexed PNG: width and height (4 bytes each),
// the palette's count (2 bytes) and entries (4 bytes each, alpha last), an
// index a pixel and the pixels as red-green-blue-alpha.
const PILLOW_INDEXED_PNG = String.raw`
import sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    alphas = im.info.get("transparency", b"")
    if isinstance(alphas, int):
        alphas = bytes([255] * alphas + [0])
    rgb = im.getpalette()
    n = len(rgb) // 3
    alphas = alphas + bytes([255] * (n - len(alphas)))
    sys.stdout.buffer.write(im.width.to_bytes(4, "big") + im.height.to_bytes(4, "big") + n.to_bytes(2, "big"))
    sys.stdout.buffer.write(bytes(v for e in range(n) for v in (*rgb[3 * e:3 * e + 3], alphas[e])))
    sys.stdout.buffer.write(im.tobytes())
    sys.stdout.buffer.write(im.convert("RGBA").tobytes())
`;

// An indexed PNG file as Pillow reads it: {width, height, palette, indexes, rgba}.
export function readIndexedPng(file) {
  const run = spawnSync("/usr/bin/python3", ["-c", PILLOW_INDEXED_PNG, file], { maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`python3: ${run.stderr}`);
  const read = new Uint8Array(run.stdout.buffer, run.stdout.byteOffset, run.stdout.length);
  const view = new DataView(read.buffer, read.byteOffset);
  const width = view.getUint32(0);
  const height = view.getUint32(4);
  const entries = view.getUint16(8);
  const indexesAt = 10 + 4 * entries;
  const rgbaAt = indexesAt + width * height;
  return { width, height, palette: read.subarray(10, indexesAt), indexes: read.subarray(indexesAt, rgbaAt), rgba: read.subarray(rgbaAt) };
}
