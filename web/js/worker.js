// SPDX-License-Identifier: MIT
// One quantizer's worker: decodes the picture, composites it over the
// background, runs the library (its progress callback reports and, where the
// page shares memory, cancels), encodes the result's indexed PNG at once (its
// size is shown) and makes the result's files on request.
//
// Messages in:  init {build, cancelFlag}; run {job, source, method,
//   sampleFactor, colors, refined, dither, wantOriginal}; map {job, source, palette, dither};
//   file {job, kind}
// Messages out: ready; decoded {job, width, height, original?}; progress
//   {job, fraction}; result {job, ...}; encoded {job, pngBytes}; failed {job,
//   reason, cancelled}; file {job, kind, blob}
import { Library, LibraryError, MAX_COLORS, Method } from "./tintsort.js";
import { indexedPng } from "./png.js";
import { mappedBmp } from "./bmp.js";
import { PageError, decodePicture } from "./decode.js";

// The share of a run's time the palette takes, for one progress bar over
// both steps (measured on photographs, with diffusion).
const PALETTE_SHARE = { [Method.BOX_SPLIT]: 0.3, [Method.NETWORK]: 0.6 };

let library = null;
let cancelFlag = null; // Int32Array over shared memory: the last job cancelled
let source = null; // {key, picture, width, height}: the composited pixels
let built = null; // {key, palette, milliseconds}: the last palette built
let result = null; // {job, palette, indexes, width, height, png}

function post(message, transfer = []) {
  self.postMessage(message, transfer);
}

// The progress callback of one job: reports its share of the bar and stops
// the call once the page has cancelled this job.
function progressOf(job, start, share) {
  return (fraction) => {
    post({ type: "progress", job, fraction: start + share * fraction });
    return cancelFlag !== null && Atomics.load(cancelFlag, 0) >= job;
  };
}

async function holdSource(message) {
  if (source && source.key === message.source.key) return;
  if (source) source.picture.release();
  source = null;
  built = null;
  const decoded = await decodePicture(message.source, library, message.wantOriginal);
  source = { key: message.source.key, picture: decoded.picture, width: decoded.width, height: decoded.height };
  post({ type: "decoded", job: message.job, width: decoded.width, height: decoded.height, original: decoded.original },
    decoded.original ? [decoded.original] : []);
}

// PSNR over the red, green and blue bytes, and how many pixels use each entry.
function measure(rgb, palette, indexes) {
  let squares = 0;
  const uses = new Uint32Array(256);
  for (let i = 0; i < indexes.length; ++i) {
    const entry = 3 * indexes[i];
    uses[indexes[i]] += 1;
    for (let c = 0; c < 3; ++c) {
      const d = rgb[3 * i + c] - palette[entry + c];
      squares += d * d;
    }
  }
  const mse = squares / Math.max(1, rgb.length);
  return { psnr: mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse), uses };
}

async function preview(palette, indexes, width, height) {
  const rgba = new Uint8ClampedArray(4 * indexes.length);
  for (let i = 0; i < indexes.length; ++i) {
    const entry = 3 * indexes[i];
    rgba[4 * i] = palette[entry];
    rgba[4 * i + 1] = palette[entry + 1];
    rgba[4 * i + 2] = palette[entry + 2];
    rgba[4 * i + 3] = 255;
  }
  return createImageBitmap(new ImageData(rgba, width, height));
}

// Maps the held pixels with `palette` and posts the result; `paletteTime` is
// the milliseconds the palette took (null for a given one).
async function finish(job, palette, paletteTime, dither, start) {
  const mapStart = performance.now();
  const indexes = library.remap(source.picture, palette, dither, { progress: progressOf(job, start, 1 - start) });
  const remapTime = performance.now() - mapStart;
  const { psnr, uses } = measure(source.picture.bytes(), palette, indexes);
  const bitmap = await preview(palette, indexes, source.width, source.height);
  result = { job, palette, indexes, width: source.width, height: source.height, png: null };
  post({ type: "result", job, palette, psnr, uses, paletteTime, remapTime, width: source.width, height: source.height,
    preview: bitmap }, [bitmap]);
  result.png = await indexedPng(palette, indexes, source.width, source.height);
  post({ type: "encoded", job, pngBytes: result.png.size });
}

async function run(message) {
  await holdSource(message);
  const key = `${message.method} ${message.sampleFactor} ${message.colors} ${message.refined}`;
  const share = PALETTE_SHARE[message.method];
  if (!built || built.key !== key) {
    const start = performance.now();
    const palette = library.quantize(source.picture, message.method, {
      sampleFactor: message.sampleFactor,
      colors: message.colors,
      refined: message.refined,
      progress: progressOf(message.job, 0, share),
    });
    built = { key, palette, milliseconds: performance.now() - start };
  }
  await finish(message.job, built.palette, built.milliseconds, message.dither, share);
}

async function map(message) {
  await holdSource(message);
  await finish(message.job, message.palette, null, message.dither, 0);
}

// The colour table the tintsort program writes: 768 bytes of 256 entries;
// below 256, 772 whose last four hold the count and 65535 (no transparent
// index), big-endian.
function colourTable(palette) {
  const count = palette.length / 3;
  if (count === MAX_COLORS) return palette;
  const table = new Uint8Array(3 * MAX_COLORS + 4);
  table.set(palette);
  new DataView(table.buffer).setUint16(3 * MAX_COLORS, count);
  new DataView(table.buffer).setUint16(3 * MAX_COLORS + 2, 0xffff);
  return table;
}

async function file(message) {
  if (!result || result.job !== message.job) return;
  const { palette, indexes, width, height } = result;
  const blob =
    message.kind === "png" ? result.png
    : message.kind === "bmp" ? mappedBmp(palette, indexes, width, height)
    : new Blob([colourTable(palette)], { type: "application/octet-stream" });
  post({ type: "file", job: message.job, kind: message.kind, blob });
}

const handlers = { run, map, file };

// One message at a time, in order: a run's pixels serve the next run.
let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(() => (data.type === "init" ? init(data) : handle(data)));
};

async function handle(message) {
  try {
    await handlers[message.type](message);
  } catch (error) {
    const cancelled = error instanceof LibraryError && error.cancelled;
    post({ type: "failed", job: message.job, cancelled, reason: cancelled ? "Cancelled." : await reasonOf(error) });
  }
}

const NO_ROOM = "The picture did not fit in the WebAssembly memory.";

async function reasonOf(error) {
  if (error instanceof PageError) return error.message;
  if (error instanceof LibraryError) return error.outOfMemory ? NO_ROOM : `The library refused: ${error.message}.`;
  // The scalar module aborts when its memory runs out, which leaves it
  // unusable: it is loaded afresh for the next message.
  if (error instanceof WebAssembly.RuntimeError) {
    await reload();
    return NO_ROOM;
  }
  return `Something went wrong: ${error.message ?? error}`;
}

let factory = null;
async function init({ build, cancelFlag: flag }) {
  cancelFlag = flag ? new Int32Array(flag) : null;
  ({ default: factory } = await import(`../wasm/tintsort-${build}.js`));
  await reload();
  post({ type: "ready", build, version: library.version });
}

async function reload() {
  source = null;
  built = null;
  result = null;
  // The module's .wasm lies beside its JavaScript, wherever the page is served.
  library = await Library.load(factory, { locateFile: (name) => new URL(`../wasm/${name}`, import.meta.url).href });
}
