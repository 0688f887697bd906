// SPDX-License-Identifier: MIT
// A picture file into the library's memory: decoded as stored (no colour
// conversion, alpha not premultiplied), composited over the background colour
// and packed as red-green-blue bytes.
import { pictureDimensions } from "./dimensions.js";

// Each quantizer runs in a wasm32 instance of at most 4 GiB...
const MAX_MEMORY_BYTES = 4 * 2 ** 30;
// ...of which the module's code, stack and small blocks take a little...
const RESERVED_BYTES = 64 * 2 ** 20;
// ...and a picture at most this much: its pixels (3), the box split's sorted
// copy (3) and its buffer for the larger half of the first cut (at most 3/4
// of the pixels, 2.25); mapping needs the pixels and two index buffers (5).
// A picture of this limit whose first cut leaves 3/4 on one side peaked at
// 4,225 MB of the module's 4,295 (measured in Node).
const PEAK_BYTES_PER_PIXEL = 8.25;
export const MAX_PIXELS = Math.floor((MAX_MEMORY_BYTES - RESERVED_BYTES) / PEAK_BYTES_PER_PIXEL);

// A failure told to the person in these words.
export class PageError extends Error {}

const count = (n) => n.toLocaleString("en");

function checkSize(width, height) {
  if (width * height > MAX_PIXELS) {
    throw new PageError(
      `The picture is ${count(width)} × ${count(height)} = ${count(width * height)} pixels; the page holds at most ` +
        `${count(MAX_PIXELS)} (4 GiB of WebAssembly memory per quantizer, ${PEAK_BYTES_PER_PIXEL} bytes per pixel at most).`,
    );
  }
}

// {picture (held in `library`), width, height, original: ImageBitmap of the
// composited picture when asked for, else null}.
export async function decodePicture({ blob, background }, library, wantOriginal) {
  const announced = await pictureDimensions(blob);
  if (announced) checkSize(announced.width, announced.height);
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  } catch {
    throw new PageError("This file is not a picture the browser can decode.");
  }
  const { width, height } = bitmap;
  checkSize(width, height);
  let canvas;
  let rgba;
  try {
    canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.fillStyle = `rgb(${background.join(" ")})`;
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0);
    rgba = context.getImageData(0, 0, width, height).data;
  } catch {
    // Browsers bound a canvas's area well below the page's own limit.
    throw new PageError(`This browser cannot hold a ${count(width)} × ${count(height)} picture to read its pixels.`);
  } finally {
    bitmap.close();
  }
  const picture = library.holdPicture(width, height);
  const rgb = picture.bytes();
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    rgb[i] = rgba[j];
    rgb[i + 1] = rgba[j + 1];
    rgb[i + 2] = rgba[j + 2];
  }
  return { picture, width, height, original: wantOriginal ? canvas.transferToImageBitmap() : null };
}
