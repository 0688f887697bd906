// SPDX-License-Identifier: MIT
// Width and height from the first bytes of a PNG, GIF, BMP, WebP or JPEG
// file, so that a picture too large for the page is refused before the
// browser decodes it. Null for anything else: then the decoded size counts.

// Enough for every header here but a JPEG's, whose frame header may follow
// large metadata: it is searched for in this many bytes.
const HEAD_BYTES = 1 << 16;

function ascii(bytes, at, text) {
  return [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
}

function png(view, bytes) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes.length < 24 || !ascii(bytes, 1, "PNG") || !ascii(bytes, 12, "IHDR")) return null;
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

function gif(view, bytes) {
  if (bytes.length < 10 || !ascii(bytes, 0, "GIF8")) return null;
  return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
}

function bmp(view, bytes) {
  if (bytes.length < 26 || !ascii(bytes, 0, "BM")) return null;
  return { width: Math.abs(view.getInt32(18, true)), height: Math.abs(view.getInt32(22, true)) };
}

function webp(view, bytes) {
  if (bytes.length < 30 || !ascii(bytes, 0, "RIFF") || !ascii(bytes, 8, "WEBP")) return null;
  if (ascii(bytes, 12, "VP8X")) {
    const width = 1 + (view.getUint32(24, true) & 0xffffff);
    const height = 1 + (view.getUint32(26, true) >>> 8);
    return { width, height };
  }
  if (ascii(bytes, 12, "VP8L")) {
    const bits = view.getUint32(21, true);
    return { width: 1 + (bits & 0x3fff), height: 1 + ((bits >>> 14) & 0x3fff) };
  }
  if (ascii(bytes, 12, "VP8 ")) return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
  return null;
}

function jpeg(view, bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  // Markers up to the first start-of-frame (C0 to CF but C4, C8 and CC).
  for (let at = 2; at + 9 <= bytes.length; ) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
    }
    at += 2 + view.getUint16(at + 2);
  }
  return null;
}

export async function pictureDimensions(blob) {
  const bytes = new Uint8Array(await blob.slice(0, HEAD_BYTES).arrayBuffer());
  const view = new DataView(bytes.buffer);
  for (const read of [png, gif, bmp, webp, jpeg]) {
    const found = read(view, bytes);
    if (found) return found;
  }
  return null;
}
