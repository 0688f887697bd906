// SPDX-License-Identifier: MIT
// A picture file into the library's memory: decoded as stored (no colour
// conversion, alpha not premultiplied) and packed as red-green-blue bytes;
// one with transparent or translucent pixels keeps its alpha (4 bytes a
// pixel), or with a background colour is put over it as the tintsort
// program's --background puts it.
import { OPAQUE } from "./tintsort.js";
import { pictureDimensions } from "./dimensions.js";
import { pngWithAlpha } from "./png_pixels.js";

// Each quantizer runs in a wasm32 instance of at most 4 GiB...
const MAX_MEMORY_BYTES = 4 * 2 ** 30;
// ...of which the module's code, stack and small blocks take a little...
const RESERVED_BYTES = 64 * 2 ** 20;
// ...and a picture at most this much. Red-green-blue pixels: the pixels (3),
// the box split's sorted copy (3) and its buffer for the larger half of the
// first cut (at most 3/4 of the pixels, 2.25); mapping needs the pixels and
// two index buffers (5). A picture of this limit whose first cut leaves 3/4
// on one side peaked at 4,225 MB of the module's 4,295 (measured in Node).
const PEAK_BYTES_PER_PIXEL = 8.25;
// With transparency kept: the pixels (4), the library's colours and alphas
// (4) and each class's copies, which grow by doubling. bench/web_memory.mjs
// measured at most 32, every pixel translucent, with either method and any
// dither, exact colours and refinement, just after those copies doubled.
const PEAK_ALPHA_BYTES_PER_PIXEL = 32;
export const MAX_PIXELS = Math.floor((MAX_MEMORY_BYTES - RESERVED_BYTES) / PEAK_BYTES_PER_PIXEL);
export const MAX_ALPHA_PIXELS = Math.floor((MAX_MEMORY_BYTES - RESERVED_BYTES) / PEAK_ALPHA_BYTES_PER_PIXEL);

// A failure told to the person in these words.
export class PageError extends Error {}

const count = (n) => n.toLocaleString("en");

// Why a width x height picture cannot be quantized in the module's memory,
// 4 bytes a pixel with `alpha` (transparency kept), else 3; null if it can.
export function sizeRefusal(width, height, alpha) {
  const pixels = width * height;
  const size = `The picture is ${count(width)} × ${count(height)} = ${count(pixels)} pixels`;
  if (pixels > MAX_PIXELS) {
    return `${size}; the page holds at most ${count(MAX_PIXELS)} (4 GiB of WebAssembly memory per quantizer, ` +
      `${PEAK_BYTES_PER_PIXEL} bytes per pixel at most).`;
  }
  if (alpha && pixels > MAX_ALPHA_PIXELS) {
    return `${size} with transparency; the page holds at most ${count(MAX_ALPHA_PIXELS)} with transparency kept ` +
      `(4 GiB of WebAssembly memory per quantizer, ${PEAK_ALPHA_BYTES_PER_PIXEL} bytes per pixel at most), or ` +
      `${count(MAX_PIXELS)} put over a background.`;
  }
  return null;
}

function checkSize(width, height, alpha) {
  const refusal = sizeRefusal(width, height, alpha);
  if (refusal) throw new PageError(refusal);
}

// A colour c of alpha a over the background colour's channel b, rounded to
// the nearest, as the tintsort program's --background.
const over = (c, a, b) => Math.floor((c * a + b * (OPAQUE - a) + (OPAQUE >> 1)) / OPAQUE);

function hasTransparency(rgba) {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== OPAQUE) return true;
  return false;
}

// {picture (held in `library`), width, height, original: ImageBitmap of the
// picture as held when asked for, else null}. `background`: red, green and
// blue to put transparency over, or null to keep it.
export async function decodePicture({ blob, background }, library, wantOriginal) {
  const announced = await pictureDimensions(blob);
  if (announced) checkSize(announced.width, announced.height, false);
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  } catch {
    throw new PageError("This file is not a picture the browser can decode.");
  }
  const { width, height } = bitmap;
  checkSize(width, height, false);
  let canvas;
  let rgba;
  try {
    canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    rgba = context.getImageData(0, 0, width, height).data;
  } catch {
    // Browsers bound a canvas's area well below the page's own limit.
    throw new PageError(`This browser cannot hold a ${count(width)} × ${count(height)} picture to read its pixels.`);
  } finally {
    bitmap.close();
  }
  const alpha = hasTransparency(rgba);
  if (alpha) {
    // The canvas's colours went through premultiplication: a PNG's own bytes where they can be read.
    const stored = await pngWithAlpha(blob);
    if (stored && stored.width === width && stored.height === height) rgba = stored.rgba;
  }
  const keep = alpha && !background;
  // Whether transparency is kept, so how much memory the library needs, is known only now.
  checkSize(width, height, keep);
  const picture = library.holdPicture(width, height, { alpha: keep });
  const pixels = picture.bytes();
  if (keep) pixels.set(rgba);
  else if (alpha) flatten(rgba, background, pixels);
  else {
    for (let i = 0, j = 0; i < pixels.length; i += 3, j += 4) {
      pixels[i] = rgba[j];
      pixels[i + 1] = rgba[j + 1];
      pixels[i + 2] = rgba[j + 2];
    }
  }
  let original = null;
  if (wantOriginal) original = alpha && !keep ? await shown(pixels, width, height) : canvas.transferToImageBitmap();
  return { picture, width, height, alpha, original };
}

function flatten(rgba, [red, green, blue], rgb) {
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    const a = rgba[j + 3];
    rgb[i] = over(rgba[j], a, red);
    rgb[i + 1] = over(rgba[j + 1], a, green);
    rgb[i + 2] = over(rgba[j + 2], a, blue);
  }
}

// Red-green-blue bytes as a bitmap to draw.
function shown(rgb, width, height) {
  const rgba = new Uint8ClampedArray(4 * width * height).fill(OPAQUE);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    rgba[j] = rgb[i];
    rgba[j + 1] = rgb[i + 1];
    rgba[j + 2] = rgb[i + 2];
  }
  return createImageBitmap(new ImageData(rgba, width, height));
}
