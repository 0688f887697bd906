// SPDX-License-Identifier: MIT
// An indexed PNG (colour type 3) of a mapped picture, as the tintsort program
// writes one: the palette (4 bytes an entry, the fourth alpha) holds only the
// entries the picture uses, in palette order, at the smallest bit depth that
// holds them; a tRNS chunk the alphas up to the last entry that is not
// opaque (the library puts those first), none when all are; rows
// unfiltered, deflated into zlib data by the browser's CompressionStream.
import { OPAQUE } from "./tintsort.js";

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const COLOUR_TYPE_INDEXED = 3;
const BIT_DEPTHS = [1, 2, 4, 8];

// How many entries of a palette (4 bytes an entry) are transparent and translucent.
export function paletteClasses(palette) {
  let transparent = 0;
  let translucent = 0;
  for (let i = 3; i < palette.length; i += 4) {
    if (palette[i] === 0) transparent += 1;
    else if (palette[i] !== OPAQUE) translucent += 1;
  }
  return { transparent, translucent };
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(parts) {
  let c = 0xffffffff;
  for (const bytes of parts) for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Length, type, data and the CRC of type and data.
function chunk(type, data) {
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.length);
  const name = new TextEncoder().encode(type);
  head.set(name, 4);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, crc32([name, data]));
  return [head, data, tail];
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// `allEntries`: every entry of the palette, used or not (a palette file).
export async function indexedPng(palette, indexes, width, height, { allEntries = false } = {}) {
  // Old index -> new index, for the used entries in palette order.
  const renumber = new Int16Array(256).fill(-1);
  if (allEntries) renumber.fill(0, 0, palette.length / 4);
  for (const index of indexes) renumber[index] = 0;
  const used = [];
  for (let i = 0; i < 256; ++i) if (renumber[i] === 0) renumber[i] = used.push(i) - 1;
  const depth = BIT_DEPTHS.find((d) => used.length <= 1 << d);
  const perByte = 8 / depth;
  const rowBytes = 1 + Math.ceil(width / perByte); // a filter byte, then the packed row
  const raw = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const row = y * rowBytes + 1;
    for (let x = 0; x < width; ++x) {
      const shift = 8 - depth * (1 + (x % perByte));
      raw[row + Math.floor(x / perByte)] |= renumber[indexes[y * width + x]] << shift;
    }
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([depth, COLOUR_TYPE_INDEXED, 0, 0, 0], 8); // no interlace, default compression and filters
  const entries = new Uint8Array(used.flatMap((i) => [palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]]));
  const alphas = used.map((i) => palette[4 * i + 3]);
  const seenThrough = alphas.findLastIndex((a) => a !== OPAQUE) + 1;
  const parts = [
    new Uint8Array(SIGNATURE),
    ...chunk("IHDR", header),
    ...chunk("PLTE", entries),
    ...(seenThrough > 0 ? chunk("tRNS", new Uint8Array(alphas.slice(0, seenThrough))) : []),
    ...chunk("IDAT", await deflate(raw)),
    ...chunk("IEND", new Uint8Array(0)),
  ];
  return new Blob(parts, { type: "image/png" });
}
