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
import { readIndexedPng } from "../web/test/support.mjs";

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
    const { width, height, palette, indexes, rgba: pixels } = readIndexedPng(theirs);
    const mine = path.join(dir, "page.png");
    fs.writeFileSync(mine, new Uint8Array(await (await indexedPng(palette, indexes, width, height)).arrayBuffer()));
    if (!Buffer.from(readIndexedPng(mine).rgba).equals(Buffer.from(pixels))) {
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
