// SPDX-License-Identifier: MIT
// The stored pixels of a PNG with transparency (an alpha channel or a tRNS
// chunk) as red-green-blue-alpha bytes, colour not premultiplied: a browser's
// canvas keeps colour premultiplied, which loses translucent pixels' colour,
// so these PNGs are read here as the tintsort program reads them. 16-bit
// samples keep their high byte; grey below 8 bits is scaled to 0..255.
const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }; // by colour type
// Adam7: each pass's first column and row and its steps.
const PASSES = [
  [0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2],
];

async function inflate(parts) {
  const stream = new Blob(parts).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// {width, height, rgba}, or null when the file is no PNG with transparency,
// or one this reader leaves to the browser (an EXIF orientation, a broken file).
export async function pngWithAlpha(blob) {
  const file = new Uint8Array(await blob.arrayBuffer());
  if (file.length < 8 || SIGNATURE.some((b, i) => file[i] !== b)) return null;
  const view = new DataView(file.buffer);
  let header = null;
  let palette = null;
  let transparency = null;
  const data = [];
  for (let at = 8; at + 8 <= file.length; ) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...file.subarray(at + 4, at + 8));
    const body = file.subarray(at + 8, at + 8 + length);
    if (body.length !== length) return null;
    if (type === "IHDR") {
      header = { width: view.getUint32(at + 8), height: view.getUint32(at + 12), depth: body[8], colourType: body[9], interlaced: body[12] === 1 };
    } else if (type === "PLTE") palette = body;
    else if (type === "tRNS") transparency = body;
    else if (type === "IDAT") data.push(body);
    else if (type === "eXIf") return null;
    else if (type === "IEND") break;
    at += 12 + length;
  }
  if (!header || !(header.colourType in CHANNELS) || data.length === 0) return null;
  if (header.colourType !== 4 && header.colourType !== 6 && !transparency) return null;
  if (header.colourType === 3 && !palette) return null;
  let raw;
  try {
    raw = await inflate(data);
  } catch {
    return null;
  }
  const { width, height } = header;
  const rgba = new Uint8Array(4 * width * height);
  const passes = header.interlaced ? PASSES : [[0, 0, 1, 1]];
  let at = 0;
  for (const [x0, y0, dx, dy] of passes) {
    const columns = Math.ceil((width - x0) / dx);
    const rows = Math.ceil((height - y0) / dy);
    if (columns <= 0 || rows <= 0) continue;
    const rowBytes = Math.ceil((columns * CHANNELS[header.colourType] * header.depth) / 8);
    const pixelBytes = Math.max(1, (CHANNELS[header.colourType] * header.depth) / 8);
    let previous = new Uint8Array(rowBytes);
    for (let r = 0; r < rows; ++r) {
      if (at + 1 + rowBytes > raw.length) return null;
      const row = raw.subarray(at + 1, at + 1 + rowBytes);
      if (!unfilter(raw[at], row, previous, pixelBytes)) return null;
      at += 1 + rowBytes;
      const start = 4 * ((y0 + r * dy) * width + x0);
      if (header.colourType === 6 && header.depth === 8 && dx === 1) rgba.set(row, start);
      else {
        for (let c = 0; c < columns; ++c) {
          if (!expand(header, row, c, palette, transparency, rgba, start + 4 * c * dx)) return null;
        }
      }
      previous = row;
    }
  }
  return { width, height, rgba };
}

// Undoes a row's filter in place; false for an unknown filter.
function unfilter(filter, row, previous, step) {
  const n = row.length;
  if (filter === 0) return true;
  if (filter === 1) for (let i = step; i < n; ++i) row[i] += row[i - step];
  else if (filter === 2) for (let i = 0; i < n; ++i) row[i] += previous[i];
  else if (filter === 3) {
    for (let i = 0; i < n; ++i) row[i] += ((i >= step ? row[i - step] : 0) + previous[i]) >> 1;
  } else if (filter === 4) {
    for (let i = 0; i < n; ++i) {
      row[i] += i >= step ? paeth(row[i - step], previous[i], previous[i - step]) : previous[i];
    }
  } else return false;
  return true;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Sample `s` of pixel `c` in a row, at the file's depth.
function sample(row, c, s, channels, depth) {
  if (depth === 16) return (row[2 * (c * channels + s)] << 8) | row[2 * (c * channels + s) + 1];
  if (depth === 8) return row[c * channels + s];
  const bit = c * depth; // depths below 8 have one channel
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
}

// Writes pixel `c` of a row as 4 bytes at `rgba[at]`; false for an index past the palette.
function expand({ colourType, depth }, row, c, palette, transparency, rgba, at) {
  const channels = CHANNELS[colourType];
  const value = (s) => sample(row, c, s, channels, depth);
  const eight = (v) => (depth === 16 ? v >> 8 : depth === 8 ? v : (v * 255) / ((1 << depth) - 1));
  const keyed = (s) => (transparency[2 * s] << 8) | transparency[2 * s + 1]; // a tRNS sample
  if (colourType === 3) {
    const index = value(0);
    if (3 * index + 3 > palette.length) return false;
    rgba.set(palette.subarray(3 * index, 3 * index + 3), at);
    rgba[at + 3] = index < transparency.length ? transparency[index] : 255;
  } else if (colourType === 0 || colourType === 4) {
    const grey = value(0);
    rgba.fill(eight(grey), at, at + 3);
    rgba[at + 3] = colourType === 4 ? eight(value(1)) : grey === keyed(0) ? 0 : 255;
  } else {
    const [r, g, b] = [value(0), value(1), value(2)];
    rgba[at] = eight(r);
    rgba[at + 1] = eight(g);
    rgba[at + 2] = eight(b);
    rgba[at + 3] = colourType === 6 ? eight(value(3)) : r === keyed(0) && g === keyed(1) && b === keyed(2) ? 0 : 255;
  }
  return true;
}
