// SPDX-License-Identifier: MIT
// The page's PNG downloads beside the tintsort program's files: each picture
// through the program (its default, or the options given after "--"), whose
// indexes and palette Pillow reads back, then through the page's encoder
// (web/js/png.js) in Node with the page's deflate
// (pako, as web/build.sh puts it in web/wasm/); prints both sizes and whether
// the bytes are the same, and checks that Pillow decodes the page's file to
// the program's pixels.
//   node bench/web_png_sizes.mjs PROGRAM PICTURE... [-- OPTION...]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { indexedPng } from "../web/js/png.js";

// The palette (4 bytes an entry) and indexes of an indexed PNG, and its pixels.
const READ = String.raw`
import sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    alphas = im.info.get("transparency", b"")
    if isinstance(alphas, int):
        alphas = bytes([255] * alphas + [0])
    rgb = im.getpalette()
    n = len(rgb) // 3
    alphas = alphas + bytes([255] * (n - len(alphas)))
    sys.stdout.buffer.write(n.to_bytes(2, "big") + bytes(v for e in range(n) for v in (*rgb[3 * e:3 * e + 3], alphas[e])))
    sys.stdout.buffer.write(im.tobytes())
    sys.stdout.buffer.write(im.convert("RGBA").tobytes())
`;

function python(script, args) {
  const run = spawnSync("/usr/bin/python3", ["-c", script, ...args], { maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`python3: ${run.stderr}`);
  return new Uint8Array(run.stdout);
}

const [program, ...rest] = process.argv.slice(2);
const split = rest.indexOf("--");
const pictures = split < 0 ? rest : rest.slice(0, split);
const options = split < 0 ? [] : rest.slice(split + 1);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tintsort-png-sizes-"));
let programTotal = 0;
let pageTotal = 0;
let same = 0;
console.log("| picture | program bytes | page bytes | page / program | same bytes |");
console.log("|---|---:|---:|---:|---|");
try {
  for (const picture of pictures) {
    const theirs = path.join(dir, "program.png");
    const run = spawnSync(program, ["-q", "--force", ...options, "-o", theirs, picture]);
    if (run.status !== 0) throw new Error(`${program} ${picture}: ${run.stderr}`);
    const { width, height } = JSON.parse(spawnSync("/usr/bin/python3", ["-c",
      "import json,sys; from PIL import Image; im = Image.open(sys.argv[1]); print(json.dumps({'width': im.width, 'height': im.height}))",
      theirs], { encoding: "utf8" }).stdout);
    const read = python(READ, [theirs]);
    const entries = (read[0] << 8) | read[1];
    const palette = read.subarray(2, 2 + 4 * entries);
    const indexes = read.subarray(2 + 4 * entries, 2 + 4 * entries + width * height);
    const pixels = read.subarray(2 + 4 * entries + width * height);
    const mine = path.join(dir, "page.png");
    fs.writeFileSync(mine, new Uint8Array(await (await indexedPng(palette, indexes, width, height)).arrayBuffer()));
    const back = python(READ, [mine]);
    const backEntries = (back[0] << 8) | back[1];
    if (!Buffer.from(back.subarray(2 + 4 * backEntries + width * height)).equals(Buffer.from(pixels))) {
      throw new Error(`${picture}: the page's PNG decodes to other pixels`);
    }
    const programBytes = fs.statSync(theirs).size;
    const pageBytes = fs.statSync(mine).size;
    programTotal += programBytes;
    pageTotal += pageBytes;
    const identical = fs.readFileSync(theirs).equals(fs.readFileSync(mine));
    same += identical ? 1 : 0;
    console.log(`| ${path.basename(picture)} | ${programBytes} | ${pageBytes} | ${(pageBytes / programBytes).toFixed(3)} | ` +
      `${identical ? "yes" : "no"} |`);
  }
  console.log(`| total | ${programTotal} | ${pageTotal} | ${(pageTotal / programTotal).toFixed(3)} | ${same} of ${pictures.length} |`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
