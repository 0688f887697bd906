// SPDX-License-Identifier: MIT
// Quantize + remap of one 2560x1600 photograph in the native library and in
// both WebAssembly builds (Node), side by side in one run: the median of
// RUNS runs of each, taken in turns so that a busy machine slows all alike.
//   node web/test/benchmark.mjs [RUNS]   (after web/build.sh and .ci/web.sh's reference)
import { performance } from "node:perf_hooks";
import path from "node:path";

import { Dither, Method } from "../js/tintsort.js";
import { BUILDS, hold, loadBuild, nativeIndexes, nativePalette, picture, readBmp, repo } from "./support.mjs";

const WIDTH = 2560;
const HEIGHT = 1600;
const runs = Number(process.argv[2] ?? 5);

// samples/retina.bmp scaled (nearest pixel) to cover WIDTH x HEIGHT, then
// cropped about its centre.
function benchmarkPicture() {
  const source = readBmp(path.join(repo, "samples/retina.bmp"));
  const scale = Math.max(WIDTH / source.width, HEIGHT / source.height);
  const left = (source.width * scale - WIDTH) / 2;
  const top = (source.height * scale - HEIGHT) / 2;
  const rgb = new Uint8Array(3 * WIDTH * HEIGHT);
  for (let y = 0; y < HEIGHT; ++y) {
    const sy = Math.min(source.height - 1, Math.floor((y + top) / scale));
    for (let x = 0; x < WIDTH; ++x) {
      const sx = Math.min(source.width - 1, Math.floor((x + left) / scale));
      rgb.set(source.rgb.subarray(3 * (sy * source.width + sx), 3 * (sy * source.width + sx) + 3), 3 * (y * WIDTH + x));
    }
  }
  return picture(`retina ${WIDTH}x${HEIGHT}`, WIDTH, HEIGHT, rgb);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function timeWasm(library, held, method, dither) {
  const start = performance.now();
  const palette = library.quantize(held, method);
  const quantized = performance.now();
  library.remap(held, palette, dither);
  const end = performance.now();
  return { quantize: quantized - start, remap: end - quantized };
}

function timeNative(pic, methodName, ditherName) {
  const palette = nativePalette(pic, methodName);
  const remap = nativeIndexes(pic, palette.bytes, ditherName);
  return { quantize: palette.milliseconds, remap: remap.milliseconds };
}

const pic = benchmarkPicture();
const libraries = {};
const held = {};
for (const name of BUILDS) {
  libraries[name] = await loadBuild(name);
  held[name] = hold(libraries[name], pic);
}

const methods = [
  ["oct", Method.BOX_SPLIT],
  ["neu", Method.NETWORK],
];
const dithers = [
  ["none", Dither.NONE],
  ["fs", Dither.FLOYD_STEINBERG],
];
console.log(`${pic.name}, ${runs} runs each, medians in ms; quantize + remap = total; ratio = total / native total`);
console.log("| method | dither | build | quantize | remap | total | ratio |");
console.log("|---|---|---|---|---|---|---|");
for (const [methodName, method] of methods) {
  for (const [ditherName, dither] of dithers) {
    const times = { native: [] };
    for (const name of BUILDS) times[name] = [];
    for (let r = 0; r < runs; ++r) {
      times.native.push(timeNative(pic, methodName, ditherName));
      for (const name of BUILDS) times[name].push(timeWasm(libraries[name], held[name], method, dither));
    }
    const nativeTotal = median(times.native.map((t) => t.quantize + t.remap));
    for (const [name, list] of Object.entries(times)) {
      const q = median(list.map((t) => t.quantize));
      const m = median(list.map((t) => t.remap));
      const total = median(list.map((t) => t.quantize + t.remap));
      const cells = [methodName, ditherName, name, q.toFixed(0), m.toFixed(0), total.toFixed(0), (total / nativeTotal).toFixed(2)];
      console.log(`| ${cells.join(" | ")} |`);
    }
  }
}
