// SPDX-License-Identifier: MIT
// Both WebAssembly builds, through the page's wrapper, against the native
// library: the same palette and the same index bytes for the sample pictures
// and the edge pictures, both methods, without diffusion and with either; remaps onto
// palettes full of ties; and the progress callback's cancellation.
//   node --test web/test/library_test.mjs   (after web/build.sh and .ci/web.sh's reference)
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";

import { Dither, LibraryError, Method } from "../js/tintsort.js";
import {
  BUILDS,
  hold,
  loadBuild,
  nativeIndexes,
  nativePalette,
  picture,
  pseudoRandomBytes,
  randomPicture,
  samplePictures,
} from "./support.mjs";

const METHODS = [
  { name: "oct", method: Method.BOX_SPLIT },
  { name: "neu", method: Method.NETWORK },
];
const DITHERS = [
  { name: "none", dither: Dither.NONE },
  { name: "fs", dither: Dither.FLOYD_STEINBERG },
  { name: "damped", dither: Dither.DAMPED },
];

// Where builds could part ways: sizes below a vector or a block, odd widths,
// one row, no pixels, one colour, and pixel counts that steer the network's
// sampling step and schedule.
const EDGE_PICTURES = [
  picture("one pixel", 1, 1, new Uint8Array([12, 34, 56])),
  picture("empty 0x5", 0, 5, new Uint8Array(0)),
  randomPicture("one row 7x1", 7, 1, 2),
  randomPicture("odd 3x5", 3, 5, 1),
  picture("single colour 40x30", 40, 30, new Uint8Array(3 * 1200).map((_, i) => [200, 100, 50][i % 3])),
  randomPicture("divisible by 499", 499, 3, 3),
  randomPicture("100 pixels", 10, 10, 5),
  randomPicture("99 pixels", 9, 11, 6),
];

const builds = {};
before(async () => {
  for (const name of BUILDS) builds[name] = await loadBuild(name);
});

function quantizeAndRemap(library, pic, method, sampleFactor, palette, dither) {
  const held = hold(library, pic);
  try {
    return { palette: library.quantize(held, method, { sampleFactor }), indexes: library.remap(held, palette, dither) };
  } finally {
    held.release();
  }
}

function checkAgainstNative(pic, { name, method }, sampleFactor = 1) {
  const palette = nativePalette(pic, name, sampleFactor).bytes;
  const indexes = Object.fromEntries(DITHERS.map((d) => [d.name, nativeIndexes(pic, palette, d.name).bytes]));
  for (const build of BUILDS) {
    for (const { name: ditherName, dither } of DITHERS) {
      const got = quantizeAndRemap(builds[build], pic, method, sampleFactor, palette, dither);
      assert.deepEqual(got.palette, palette, `${build}: palette`);
      assert.deepEqual(got.indexes, indexes[ditherName], `${build}: indexes with dither ${ditherName}`);
    }
  }
}

describe("palettes and indexes equal the native library's", () => {
  for (const pic of [...samplePictures(), ...EDGE_PICTURES]) {
    for (const m of METHODS) it(`${pic.name}, ${m.name}`, () => checkAgainstNative(pic, m));
  }
  it("astronaut, neu with sampling factor 10", () => checkAgainstNative(samplePictures()[0], METHODS[1], 10));
});

describe("remaps onto palettes of ties equal the native library's", () => {
  const pixels = randomPicture("random 67x45", 67, 45, 11);
  const grey = (v) => [v, v, v];
  const palettes = {
    "one entry": new Uint8Array([90, 140, 30]),
    "256 equal entries": new Uint8Array(Array.from({ length: 256 }, () => grey(128)).flat()),
    "two colours alternating": new Uint8Array(Array.from({ length: 256 }, (_, i) => grey(i % 2 ? 255 : 0)).flat()),
    // Each colour twice, at indexes apart by more than a vector.
    "17 entries, each a twin": new Uint8Array([...pseudoRandomBytes(27, 12), ...pseudoRandomBytes(24, 12)]),
    "black and white corners": new Uint8Array([0, 0, 0, 255, 255, 255, 0, 0, 0]),
  };
  for (const [name, palette] of Object.entries(palettes)) {
    it(name, () => {
      for (const { name: ditherName, dither } of DITHERS) {
        const want = nativeIndexes(pixels, palette, ditherName).bytes;
        for (const build of BUILDS) {
          const held = hold(builds[build], pixels);
          try {
            assert.deepEqual(builds[build].remap(held, palette, dither), want, `${build}, dither ${ditherName}`);
          } finally {
            held.release();
          }
        }
      }
    });
  }
});

describe("the progress callback", () => {
  const pic = randomPicture("random 300x200", 300, 200, 21);
  for (const build of BUILDS) {
    it(`${build}: reports rising fractions up to 1, and a true answer cancels the call`, () => {
      const library = builds[build];
      const held = hold(library, pic);
      try {
        for (const { method } of METHODS) {
          const seen = [];
          library.quantize(held, method, { progress: (f) => void seen.push(f) });
          assert.ok(seen.length > 1, "reports");
          assert.ok(seen.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= seen[i - 1])), "rising in 0..1");
          assert.throws(
            () => library.quantize(held, method, { progress: (f) => f > 0.3 }),
            (e) => e instanceof LibraryError && e.cancelled,
          );
        }
        const palette = library.quantize(held, Method.BOX_SPLIT);
        assert.throws(
          () => library.remap(held, palette, Dither.FLOYD_STEINBERG, { progress: () => true }),
          (e) => e instanceof LibraryError && e.cancelled && /cancelled/.test(e.message),
        );
        // A cancelled call leaves the library as it was.
        assert.equal(library.remap(held, palette, Dither.NONE).length, pic.width * pic.height);
      } finally {
        held.release();
      }
    });
  }
});
