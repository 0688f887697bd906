// SPDX-License-Identifier: MIT
// One quantizer's worker: decodes the picture (keeping its transparency or
// putting it over the background), runs the library (its progress callback
// reports and, where the page shares memory, cancels), encodes the result's
// indexed PNG at once (its size is shown) and makes the result's files on
// request.
//
// Palettes are 4 bytes an entry, red, green, blue and alpha.
//
// Messages in:  init {build, cancelFlag}; run {job, source, method,
//   sampleFactor, colors, refined, dither, wantOriginal}; map {job, source, palette, dither};
//   file {job, kind}
// Messages out: ready; decoded {job, width, height, alpha, original?}; progress
//   {job, fraction}; result {job, ...}; encoded {job, pngBytes}; failed {job,
//   reason, cancelled}; file {job, kind, extension, blob}
import { Library, LibraryError, MAX_COLORS, Method, OPAQUE } from "./tintsort.js";
import { indexedPng, paletteClasses } from "./png.js";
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
  post({ type: "decoded", job: message.job, width: decoded.width, height: decoded.height, alpha: decoded.alpha,
    original: decoded.original },
    decoded.original ? [decoded.original] : []);
}

const psnrOf = (squares, values) => {
  const mse = squares / Math.max(1, values);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
};

// How many pixels use each entry, and the PSNR: over the red, green and blue
// bytes when the picture and the entries used are opaque; else of the
// composites over black and over white, each, and their mean.
function measure(picture, palette, indexes) {
  const pixels = picture.bytes();
  const n = picture.channels;
  const uses = new Uint32Array(256);
  for (const index of indexes) uses[index] += 1;
  const seeThrough = picture.alpha || uses.some((u, e) => u > 0 && palette[4 * e + 3] !== OPAQUE);
  const values = 3 * indexes.length;
  if (!seeThrough) {
    let squares = 0;
    for (let i = 0; i < indexes.length; ++i) {
      for (let c = 0; c < 3; ++c) {
        const d = pixels[n * i + c] - palette[4 * indexes[i] + c];
        squares += d * d;
      }
    }
    return { psnr: psnrOf(squares, values), grounds: null, uses };
  }
  let black = 0;
  let white = 0;
  for (let i = 0; i < indexes.length; ++i) {
    const entry = 4 * indexes[i];
    const a = n === 4 ? pixels[n * i + 3] : OPAQUE;
    const b = palette[entry + 3];
    for (let c = 0; c < 3; ++c) {
      // The composites' difference, times 255: over black, then over white.
      const overBlack = pixels[n * i + c] * a - palette[entry + c] * b;
      const overWhite = overBlack - 255 * (a - b);
      black += overBlack * overBlack;
      white += overWhite * overWhite;
    }
  }
  const grounds = { black: psnrOf(black / (255 * 255), values), white: psnrOf(white / (255 * 255), values) };
  return { psnr: (grounds.black + grounds.white) / 2, grounds, uses };
}

async function preview(palette, indexes, width, height) {
  const rgba = new Uint8ClampedArray(4 * indexes.length);
  for (let i = 0; i < indexes.length; ++i) {
    const entry = 4 * indexes[i];
    rgba[4 * i] = palette[entry];
    rgba[4 * i + 1] = palette[entry + 1];
    rgba[4 * i + 2] = palette[entry + 2];
    rgba[4 * i + 3] = palette[entry + 3];
  }
  return createImageBitmap(new ImageData(rgba, width, height));
}

// Maps the held pixels with `palette` and posts the result; `paletteTime` is
// the milliseconds the palette took (null for a given one).
async function finish(job, palette, paletteTime, dither, start) {
  const mapStart = performance.now();
  const indexes = library.remapPalette(source.picture, palette, dither, { progress: progressOf(job, start, 1 - start) });
  const remapTime = performance.now() - mapStart;
  const { psnr, grounds, uses } = measure(source.picture, palette, indexes);
  const bitmap = await preview(palette, indexes, source.width, source.height);
  result = { job, palette, indexes, width: source.width, height: source.height, png: null };
  // A 24-bit BMP holds no alpha: it is offered when every entry used is opaque.
  const opaque = uses.every((u, e) => u === 0 || palette[4 * e + 3] === OPAQUE);
  post({ type: "result", job, palette, psnr, grounds, uses, opaque, paletteFile: paletteFile(palette).extension,
    paletteTime, remapTime, width: source.width, height: source.height, preview: bitmap }, [bitmap]);
  result.png = await indexedPng(palette, indexes, source.width, source.height);
  post({ type: "encoded", job, pngBytes: result.png.size });
}

async function run(message) {
  await holdSource(message);
  const key = `${message.method} ${message.sampleFactor} ${message.colors} ${message.refined}`;
  const share = PALETTE_SHARE[message.method];
  if (!built || built.key !== key) {
    const start = performance.now();
    const palette = library.quantizePalette(source.picture, message.method, {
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

// The palette file the tintsort program's --palette writes: an opaque
// palette as 768 bytes of 256 entries, or below 256 as 772 whose last four
// hold the count and 65535 (no transparent index), big-endian; one
// transparent entry and the others opaque as 772 with its index; any other
// as a one-pixel indexed PNG whose PLTE and tRNS are the palette.
// {extension, make(): its bytes}.
function paletteFile(palette) {
  const count = palette.length / 4;
  const { transparent, translucent } = paletteClasses(palette);
  if (translucent > 0 || transparent > 1) {
    return { extension: "palette.png", make: () => indexedPng(palette, new Uint8Array(1), 1, 1, { allEntries: true, classic: true }) };
  }
  const rgb = palette.filter((_, i) => i % 4 !== 3);
  if (count === MAX_COLORS && transparent === 0) return { extension: "act", make: () => rgb };
  let transparentIndex = 0xffff;
  for (let e = 0; e < count; ++e) if (palette[4 * e + 3] === 0) transparentIndex = e;
  const table = new Uint8Array(3 * MAX_COLORS + 4);
  table.set(rgb);
  new DataView(table.buffer).setUint16(3 * MAX_COLORS, count);
  new DataView(table.buffer).setUint16(3 * MAX_COLORS + 2, transparentIndex);
  return { extension: "act", make: () => table };
}

async function file(message) {
  if (!result || result.job !== message.job) return;
  const { palette, indexes, width, height } = result;
  let extension = message.kind;
  let blob;
  if (message.kind === "png") blob = result.png;
  else if (message.kind === "bmp") blob = mappedBmp(palette, indexes, width, height);
  else {
    const table = paletteFile(palette);
    extension = table.extension;
    blob = new Blob([await table.make()], { type: "application/octet-stream" });
  }
  post({ type: "file", job: message.job, kind: message.kind, extension, blob });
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
