// SPDX-License-Identifier: MIT
// An indexed PNG (colour type 3) of a mapped picture, as the tintsort program
// writes one: the palette (4 bytes an entry, the fourth alpha) holds only the
// entries the picture uses, in palette order, at the smallest bit depth that
// holds them; a tRNS chunk the alphas up to the last entry that is not
// opaque (the library puts those first), none when all are; rows filtered
// and deflated in pieces by the program's rule (below) with pako, a port of
// zlib that gives zlib's bytes: the program's file, byte for byte.
import { Deflate, constants, deflate as pakoDeflate } from "../wasm/pako.mjs";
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

// The program's deflate levels: its trials at TRIAL_LEVEL, its files at
// DEFAULT_LEVEL, a file whose winning sample holds at most a bit a pixel at
// SMALL_FILE_LEVEL.
const TRIAL_LEVEL = 2;
const DEFAULT_LEVEL = 7;
const SMALL_FILE_LEVEL = 9;
// The program's --classic files (and its palette files) are one zlib stream
// of unfiltered rows, in IDAT chunks of this many bytes.
const IDAT_BYTES = 8192;

// Its other files: the filtered rows in pieces of ceil(PIECE_BYTES / row)
// rows (a row at least), the row counted with its filter byte; each piece
// deflated raw with the DICTIONARY_BYTES of filtered rows before it as its
// dictionary, ending on a byte boundary (a sync flush), the last with the
// stream's end. One IDAT chunk a piece: the first led by the zlib header,
// the last followed by the Adler-32 of all the filtered rows.
const PIECE_BYTES = 2 ** 20;
const DICTIONARY_BYTES = 2 ** 15;

const pieceRows = (filteredRow) => Math.max(1, Math.ceil(PIECE_BYTES / filteredRow));

// zlib's two-byte header for a 32 KiB window, its level field as zlib's own.
function zlibHeader(level) {
  const method = 0x78;
  const flags = (level < 2 ? 0 : level < 6 ? 1 : level === 6 ? 2 : 3) << 6;
  return [method, flags + 31 - ((method * 256 + flags) % 31)];
}

function adler32(bytes) {
  let a = 1;
  let b = 0;
  // 5552 bytes at most between reductions keep b below 2^32, as zlib's.
  for (let at = 0; at < bytes.length; at += 5552) {
    const end = Math.min(bytes.length, at + 5552);
    for (let i = at; i < end; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// Raw deflate of `bytes` after `dictionary`, with a sync flush or, `last`, the end.
function deflatePiece(dictionary, bytes, last, level) {
  // One output buffer above deflate's bound, so that zlib is called as the program calls it.
  const deflater = new Deflate({ level, raw: true, chunkSize: bytes.length + (bytes.length >> 8) + 64,
    ...(dictionary.length > 0 ? { dictionary } : {}) });
  const out = [];
  deflater.onData = (data) => out.push(data);
  if (!deflater.push(bytes, last ? constants.Z_FINISH : constants.Z_SYNC_FLUSH)) throw new Error(`deflate: ${deflater.msg}`);
  return out;
}

// The IDAT chunks of `filtered` (rows of `filteredRow` bytes, filter byte
// first) in pieces, and their bytes.
function pieceIdats(filtered, filteredRow, level) {
  const step = pieceRows(filteredRow) * filteredRow;
  const header = new Uint8Array(zlibHeader(level));
  const checksum = new Uint8Array(4);
  new DataView(checksum.buffer).setUint32(0, adler32(filtered));
  const chunks = [];
  let bytes = 0;
  for (let start = 0; start < filtered.length; start += step) {
    const end = Math.min(filtered.length, start + step);
    const dictionary = filtered.subarray(Math.max(0, start - DICTIONARY_BYTES), start);
    const parts = [...(start === 0 ? [header] : []), ...deflatePiece(dictionary, filtered.subarray(start, end), end === filtered.length, level),
      ...(end === filtered.length ? [checksum] : [])];
    const data = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    parts.reduce((at, part) => (data.set(part, at), at + part.length), 0);
    chunks.push(...chunk("IDAT", data));
    bytes += 12 + data.length;
  }
  return { chunks, bytes };
}

// The filter types tried, in the program's order: none, Sub, Up, Paeth.
export const TRIAL_FILTERS = Object.freeze([0, 1, 2, 4]);
// The sample tried: bands of this many rows, every s-th band from the first,
// s = ceil(pixels / SAMPLE_PIXELS) (s = 1: every row).
const SAMPLE_BAND_ROWS = 16;
const SAMPLE_PIXELS = 2 ** 18;

const paeth = (a, b, c) => {
  const pa = Math.abs(b - c);
  const pb = Math.abs(a - c);
  const pc = Math.abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

// `rows` packed rows of `rowBytes` each, every one behind the filter byte
// `filter` and filtered by it against the row before it in `packed`.
export function filterRows(packed, rowBytes, rows, filter) {
  const out = new Uint8Array((rowBytes + 1) * rows);
  for (let y = 0; y < rows; ++y) {
    const at = y * (rowBytes + 1);
    const row = y * rowBytes;
    const up = row - rowBytes; // the row above, none on the first
    out[at] = filter;
    for (let x = 0; x < rowBytes; ++x) {
      const left = x > 0 ? packed[row + x - 1] : 0;
      const above = y > 0 ? packed[up + x] : 0;
      const corner = x > 0 && y > 0 ? packed[up + x - 1] : 0;
      const predicted = filter === 1 ? left : filter === 2 ? above : filter === 4 ? paeth(left, above, corner) : 0;
      out[at + 1 + x] = (packed[row + x] - predicted) & 0xff;
    }
  }
  return out;
}

// Every s-th band of the packed rows, or null when that would be every row.
function sampleRows(packed, rowBytes, width, height) {
  const stride = Math.ceil((width * height) / SAMPLE_PIXELS);
  if (stride <= 1) return null;
  const bands = [];
  for (let y = 0; y < height; y += SAMPLE_BAND_ROWS * stride) {
    bands.push(packed.subarray(y * rowBytes, Math.min(height, y + SAMPLE_BAND_ROWS) * rowBytes));
  }
  const rows = new Uint8Array(bands.reduce((n, band) => n + band.length, 0));
  bands.reduce((at, band) => (rows.set(band, at), at + band.length), 0);
  return { packed: rows, rows: rows.length / rowBytes };
}

// The program's choice of filter: of TRIAL_FILTERS, the one whose sample
// makes the smallest file (`others`: the file's bytes besides its IDAT
// chunks), the earlier on a tie; when the sample skips bands a filter must
// beat unfiltered rows by more than 1/64 of their file. The trials run at
// TRIAL_LEVEL, and again at DEFAULT_LEVEL when their winner's file holds at
// most a bit a pixel. The IDAT chunks of every row filtered by the last
// trials' winner, at SMALL_FILE_LEVEL when its file holds at most a bit a
// pixel, else DEFAULT_LEVEL.
function smallestIdats(packed, rowBytes, width, height, others) {
  const sample = sampleRows(packed, rowBytes, width, height);
  const trial = sample ?? { packed, rows: height };
  const trials = (level) => {
    let best = null;
    let unfiltered = 0;
    for (const filter of TRIAL_FILTERS) {
      const idats = pieceIdats(filterRows(trial.packed, rowBytes, trial.rows, filter), rowBytes + 1, level);
      const bytes = others + idats.bytes;
      if (best === null) unfiltered = bytes;
      else if (bytes >= best.bytes || (sample && 64 * bytes >= 63 * unfiltered)) continue;
      best = { filter, idats, bytes };
    }
    return { ...best, level, repetitive: 8 * best.bytes <= width * trial.rows };
  };
  let best = trials(TRIAL_LEVEL);
  if (best.repetitive) best = trials(DEFAULT_LEVEL);
  if (!sample && !best.repetitive && best.level === DEFAULT_LEVEL) return best.idats.chunks;
  const level = best.repetitive ? SMALL_FILE_LEVEL : DEFAULT_LEVEL;
  return pieceIdats(filterRows(packed, rowBytes, height, best.filter), rowBytes + 1, level).chunks;
}

// The IDAT chunks of the program's --classic files: unfiltered rows in one
// zlib stream at DEFAULT_LEVEL, IDAT_BYTES a chunk but the last.
function classicIdats(packed, rowBytes, height) {
  const data = pakoDeflate(filterRows(packed, rowBytes, height, 0), { level: DEFAULT_LEVEL });
  const chunks = [];
  for (let at = 0; at < data.length; at += IDAT_BYTES) chunks.push(...chunk("IDAT", data.subarray(at, at + IDAT_BYTES)));
  return chunks;
}

// `allEntries`: every entry of the palette, used or not; `classic`: written
// as --classic writes (both as the program's palette files are).
export async function indexedPng(palette, indexes, width, height, { allEntries = false, classic = false } = {}) {
  // Old index -> new index, for the used entries in palette order.
  const renumber = new Int16Array(256).fill(-1);
  if (allEntries) renumber.fill(0, 0, palette.length / 4);
  for (const index of indexes) renumber[index] = 0;
  const used = [];
  for (let i = 0; i < 256; ++i) if (renumber[i] === 0) renumber[i] = used.push(i) - 1;
  const depth = BIT_DEPTHS.find((d) => used.length <= 1 << d);
  const perByte = 8 / depth;
  const rowBytes = Math.ceil(width / perByte);
  const packed = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const row = y * rowBytes;
    for (let x = 0; x < width; ++x) {
      const shift = 8 - depth * (1 + (x % perByte));
      packed[row + Math.floor(x / perByte)] |= renumber[indexes[y * width + x]] << shift;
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
  const before = [
    new Uint8Array(SIGNATURE),
    ...chunk("IHDR", header),
    ...chunk("PLTE", entries),
    ...(seenThrough > 0 ? chunk("tRNS", new Uint8Array(alphas.slice(0, seenThrough))) : []),
  ];
  const after = chunk("IEND", new Uint8Array(0));
  const others = [...before, ...after].reduce((n, part) => n + part.length, 0);
  const idats = classic ? classicIdats(packed, rowBytes, height) : smallestIdats(packed, rowBytes, width, height, others);
  return new Blob([...before, ...idats, ...after], { type: "image/png" });
}
