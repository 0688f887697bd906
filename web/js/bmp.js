// SPDX-License-Identifier: MIT
// The 24-bit BMP the classic programs write for a mapped picture: a 14-byte
// file header and a 40-byte information header, then bottom-up rows of
// blue-green-red triples padded with zeros to a multiple of four bytes; each
// pixel is its palette entry's colour (4 bytes an entry, alpha unused).
const HEADER_BYTES = 54;
const INFO_HEADER_BYTES = 40;

export function mappedBmp(palette, indexes, width, height) {
  const stride = (3 * width + 3) & ~3;
  const imageBytes = stride * height;
  const file = new Uint8Array(HEADER_BYTES + imageBytes);
  const view = new DataView(file.buffer);
  view.setUint16(0, 0x4d42, true); // "BM"
  view.setUint32(2, HEADER_BYTES + imageBytes, true);
  view.setUint32(10, HEADER_BYTES, true);
  view.setUint32(14, INFO_HEADER_BYTES, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true); // planes
  view.setUint16(28, 24, true); // bits per pixel
  view.setUint32(34, imageBytes, true);
  // Compression, resolution and colour counts stay zero.
  for (let y = 0; y < height; ++y) {
    let at = HEADER_BYTES + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x, at += 3) {
      const entry = 4 * indexes[y * width + x];
      file[at] = palette[entry + 2];
      file[at + 1] = palette[entry + 1];
      file[at + 2] = palette[entry];
    }
  }
  return new Blob([file], { type: "image/bmp" });
}
