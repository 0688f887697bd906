// SPDX-License-Identifier: MIT
// What the page's WebAssembly modules need in memory per pixel, as the page
// runs them: the picture held (3 or 4 bytes a pixel), the palette (exact
// colours and refinement, the page's default) and the remap with each dither.
// Each run gets a fresh module linked from build-web/'s libraries like
// web/build.sh's, but growing its memory 1 MiB at a time, so the memory's
// size after the run is its peak to within 1 MiB (from 8 MiB at the start). The pictures are 1024
// pixels wide and one row past 2^k pixels, where buffers that grow by
// doubling have just doubled (their worst); the figure per pixel is the slope
// between the two sizes, which leaves out the fixed costs.
//   web/build.sh && node bench/web_memory.mjs [simd128|scalar] [k...] [picture]
// (by default both builds, k = 18 and 20, every picture below).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { Dither, Library, Method } from "../web/js/tintsort.js";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// Each run of this script links its own modules, so that several can run at once.
const out = path.join(repo, `build-web/memory/${process.pid}`);
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = out;
// Every module instance adds its own handlers to the process.
process.setMaxListeners(0);

const FUNCTIONS = "_tintsort_quantize_palette,_tintsort_remap_palette,_tintsort_remap,_tintsort_options_init_sized," +
  "_tintsort_status_string,_tintsort_version_string,_malloc,_free";
const MIB = 2 ** 20;

function link(variant) {
  const js = path.join(out, `tintsort-${variant}.js`);
  const simd = variant === "simd128" ? ["-msimd128", "-fwasm-exceptions"] : [];
  const run = spawnSync("emcc", ["-O3", ...simd, path.join(repo, `build-web/${variant}/lib/libtintsort.a`), "-o", js,
    "-sMODULARIZE=1", "-sEXPORT_ES6=1", "-sENVIRONMENT=node", "-sFILESYSTEM=0", "-sALLOW_MEMORY_GROWTH=1",
    "-sMAXIMUM_MEMORY=4GB", "-sINITIAL_MEMORY=8MB", `-sMEMORY_GROWTH_LINEAR_STEP=${MIB}`, "-sALLOW_TABLE_GROWTH=1",
    `-sEXPORTED_FUNCTIONS=${FUNCTIONS}`, "-sEXPORTED_RUNTIME_METHODS=addFunction,removeFunction,UTF8ToString"],
    { stdio: "inherit", env: { ...process.env, NODE_PATH: process.env.NODE_PATH ?? "/usr/share/nodejs" } });
  if (run.status !== 0) throw new Error(`emcc ${variant} failed`);
  return js;
}

// A small generator, so that every run sees the same pixels.
function fill(bytes, seed) {
  let x = seed >>> 0 || 1;
  for (let i = 0; i < bytes.length; ++i) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x >>> 24;
  }
}

// Pictures whose classes weigh on different buffers: every pixel translucent;
// a third each transparent, translucent and opaque; opaque but for a few
// transparent pixels (the alpha path's opaque side); and plain red-green-blue.
const KINDS = {
  translucent: (rgba) => { for (let i = 3; i < rgba.length; i += 4) rgba[i] = 1 + (rgba[i] % 254); },
  thirds: (rgba) => { for (let i = 3, k = 0; i < rgba.length; i += 4, ++k) rgba[i] = [0, 1 + (rgba[i] % 254), 255][k % 3]; },
  "opaque, a few transparent": (rgba) => { for (let i = 3, k = 0; i < rgba.length; i += 4, ++k) rgba[i] = k % 1000 ? 255 : 0; },
  rgb: null,
};
const RUNS = [
  ...[Method.BOX_SPLIT, Method.NETWORK].flatMap((method) =>
    [Dither.NONE, Dither.FLOYD_STEINBERG, Dither.DAMPED].map((dither) => ({ method, dither }))),
];
const NAMES = { [Method.BOX_SPLIT]: "box split", [Method.NETWORK]: "network" };
const DITHER_NAMES = { [Dither.NONE]: "none", [Dither.FLOYD_STEINBERG]: "Floyd–Steinberg", [Dither.DAMPED]: "damped" };

async function peak(factory, wasm, kind, pixels, { method, dither }) {
  const library = await Library.load(factory, { wasmBinary: wasm });
  const width = 1024;
  const height = pixels / width + 1;
  const alpha = KINDS[kind] !== null;
  const held = library.holdPicture(width, height, { alpha });
  const bytes = held.bytes();
  fill(bytes, 12345);
  if (alpha) KINDS[kind](bytes);
  const palette = library.quantizePalette(held, method, { refined: true });
  library.remapPalette(held, palette, dither);
  return { bytes: library.module.HEAPU8.length, pixels: width * height };
}

const only = Object.keys(KINDS).filter((k) => process.argv.includes(k));
const kinds = only.length > 0 ? only : Object.keys(KINDS);
const variants = ["simd128", "scalar"].filter((v) => !process.argv.includes("simd128") && !process.argv.includes("scalar") || process.argv.includes(v));
const exponents = process.argv.slice(2).filter((a) => /^\d+$/.test(a)).map(Number);
const sizes = (exponents.length > 0 ? exponents : [18, 20]).map((k) => 2 ** k);
fs.mkdirSync(out, { recursive: true });
console.log("| build | picture | method | dither | " + sizes.map((s) => `MiB at 2^${Math.log2(s)} + 1024 pixels`).join(" | ") + " | bytes a pixel |");
console.log("|---|---|---|---|" + sizes.map(() => "---:").join("|") + "|---:|");
for (const variant of variants) {
  const js = link(variant);
  const { default: factory } = await import(pathToFileURL(js).href);
  const wasm = fs.readFileSync(js.replace(/\.js$/, ".wasm"));
  for (const kind of kinds) {
    for (const run of RUNS) {
      const peaks = [];
      for (const size of sizes) peaks.push(await peak(factory, wasm, kind, size, run));
      const first = peaks[0];
      const last = peaks[peaks.length - 1];
      const slope = (last.bytes - first.bytes) / (last.pixels - first.pixels);
      console.log(`| ${variant} | ${kind} | ${NAMES[run.method]} | ${DITHER_NAMES[run.dither]} | ` +
        peaks.map((p) => (p.bytes / MIB).toFixed(0)).join(" | ") + ` | ${slope.toFixed(2)} |`);
    }
  }
}
fs.rmSync(out, { recursive: true, force: true });
