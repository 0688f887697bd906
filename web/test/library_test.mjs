// SPDX-License-Identifier: MIT
// Both WebAssembly builds, through the page's wrapper, against the native
// library: the same palette and the same index bytes for the sample pictures
// and the edge pictures, both methods, without diffusion and with either
// dither; palettes of 2 to 256 colours; remaps onto palettes full of ties;
// the progress callback: its cancellation, its errors and its last report;
// pictures too large for the module's memory, and the page's size limits;
// pictures with alpha (the RGBA_ALPHA layout) and palettes with alpha.
//   node --test web/test/library_test.mjs   (after web/build.sh and .ci/web.sh's reference)
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";

import { MAX_ALPHA_PIXELS, MAX_PIXELS, sizeRefusal } from "../js/decode.js";
import { Dither, LibraryError, Method } from "../js/tintsort.js";
import {
  BUILDS,
  alphaPicture,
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

describe("palettes of 2 to 256 colours and their remaps equal the native library's", () => {
  const pictures = [samplePictures()[0], randomPicture("random 67x45", 67, 45, 13)];
  for (const pic of pictures) {
    for (const { name, method } of METHODS) {
      it(`${pic.name}, ${name}`, () => {
        for (const colors of [2, 3, 7, 16, 17, 64, 100, 255, 256]) {
          const palette = nativePalette(pic, name, 1, colors).bytes;
          assert.equal(palette.length, 3 * colors);
          const indexes = nativeIndexes(pic, palette, "fs").bytes;
          for (const build of BUILDS) {
            const held = hold(builds[build], pic);
            try {
              assert.deepEqual(builds[build].quantize(held, method, { colors }), palette, `${build}: ${colors} colours`);
              assert.deepEqual(builds[build].remap(held, palette, Dither.FLOYD_STEINBERG), indexes, `${build}: ${colors} colours, diffused`);
            } finally {
              held.release();
            }
          }
        }
      });
    }
  }
});

describe("refined palettes (exact colours and refinement) equal the native library's", () => {
  // A picture of 200 colours: exact at 256, fewer entries than asked.
  const noise = randomPicture("200 colours 67x45", 67, 45, 21);
  const few = { ...noise, rgb: noise.rgb.map((_, i) => noise.rgb[i % 600]) };
  const pictures = [samplePictures()[0], randomPicture("random 67x45", 67, 45, 13), few];
  for (const pic of pictures) {
    for (const { name, method } of METHODS) {
      it(`${pic.name}, ${name}`, () => {
        for (const colors of [16, 256]) {
          const palette = nativePalette(pic, `${name}-refined`, 1, colors).bytes;
          for (const build of BUILDS) {
            const held = hold(builds[build], pic);
            try {
              assert.deepEqual(builds[build].quantize(held, method, { colors, refined: true }), palette, `${build}: ${colors} colours`);
            } finally {
              held.release();
            }
          }
        }
      });
    }
  }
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

describe("the progress callback's last report", () => {
  // Rows that are not a multiple of the remap's reports.
  const pic = randomPicture("random 50x389", 50, 389, 41);
  for (const build of BUILDS) {
    it(`${build}: is 1 for every call`, () => {
      const library = builds[build];
      const held = hold(library, pic);
      try {
        const palette = library.quantize(held, Method.BOX_SPLIT);
        const calls = {
          oct: (progress) => library.quantize(held, Method.BOX_SPLIT, { progress }),
          neu: (progress) => library.quantize(held, Method.NETWORK, { progress }),
          remap: (progress) => library.remap(held, palette, Dither.NONE, { progress }),
          "remap, diffused": (progress) => library.remap(held, palette, Dither.FLOYD_STEINBERG, { progress }),
        };
        for (const [name, call] of Object.entries(calls)) {
          const seen = [];
          call((f) => void seen.push(f));
          assert.equal(seen.at(-1), 1, name);
        }
      } finally {
        held.release();
      }
    });
  }
});

describe("holding pictures", () => {
  // 3 x width x height past the module's 4 GiB, also where it wraps around
  // 32 bits to a few bytes.
  const TOO_LARGE = [
    [65536, 65536],
    [37838, 37838],
    [2 ** 31 - 1, 2 ** 31 - 1],
    [1, 2 ** 31 - 1],
    [2 ** 31 - 1, 3],
  ];
  for (const build of BUILDS) {
    it(`${build}: sizes past the module's memory are refused before any allocation`, () => {
      const library = builds[build];
      const small = hold(library, randomPicture("random 4x3", 4, 3, 7));
      try {
        const before = [...small.bytes()];
        for (const [width, height] of TOO_LARGE) {
          assert.throws(
            () => library.holdPicture(width, height),
            (e) => e instanceof LibraryError && e.outOfMemory,
            `${width} x ${height}`,
          );
        }
        for (const [width, height] of [[-1, 5], [5, -1], [2.5, 4], [4, NaN], [2 ** 31, 1]]) {
          assert.throws(() => library.holdPicture(width, height), RangeError, `${width} x ${height}`);
        }
        assert.deepEqual([...small.bytes()], before, "another picture's bytes");
      } finally {
        small.release();
      }
    });
  }
});

describe("the page's size limits, which count 4 bytes a pixel and more when transparency is kept", () => {
  const memory = 4 * 2 ** 30;
  // Just under and just over each limit, as a width x height of whole rows.
  const cases = [
    { width: 1, height: MAX_ALPHA_PIXELS, alpha: true, refused: false },
    { width: 1, height: MAX_ALPHA_PIXELS + 1, alpha: true, refused: true },
    { width: 1, height: MAX_ALPHA_PIXELS + 1, alpha: false, refused: false },
    { width: 16384, height: Math.floor(MAX_ALPHA_PIXELS / 16384) + 1, alpha: true, refused: true },
    { width: 1, height: MAX_PIXELS, alpha: false, refused: false },
    { width: 1, height: MAX_PIXELS, alpha: true, refused: true },
    { width: 1, height: MAX_PIXELS + 1, alpha: false, refused: true },
    { width: 30000, height: 30000, alpha: false, refused: true },
  ];
  for (const { width, height, alpha, refused } of cases) {
    it(`${width} x ${height}${alpha ? " with transparency" : ""}: ${refused ? "refused" : "taken"}`, () => {
      const refusal = sizeRefusal(width, height, alpha);
      assert.equal(refusal !== null, refused, refusal ?? "taken");
      if (refused) assert.match(refusal, /the page holds at most [\d,]+ .*4 GiB of WebAssembly memory/);
      if (refused && alpha && width * height <= MAX_PIXELS) assert.match(refusal, /with transparency kept.*put over a background/);
    });
  }

  it("the limit with transparency leaves room for the most the library was measured to need", () => {
    // bench/web_memory.mjs: every pixel translucent, the box split, 32 bytes a pixel.
    assert.ok(MAX_ALPHA_PIXELS * 32 + 30 * 2 ** 20 <= memory, `${MAX_ALPHA_PIXELS} pixels`);
    assert.ok(MAX_ALPHA_PIXELS < MAX_PIXELS);
  });
});

describe("a progress callback that throws", () => {
  const pic = randomPicture("random 400x300", 400, 300, 31);
  for (const build of BUILDS) {
    it(`${build}: its error reaches the caller, and every call releases what it took`, () => {
      const library = builds[build];
      const held = hold(library, pic);
      try {
        const palette = library.quantize(held, Method.BOX_SPLIT);
        const thrown = new Error("from the callback");
        const fail = () => {
          throw thrown;
        };
        const memory = library.module.HEAPU8.length;
        // Enough calls that what each left behind would use up the module's
        // memory or its stack.
        for (let i = 0; i < 250; ++i) {
          for (const call of [
            () => library.quantize(held, Method.BOX_SPLIT, { progress: fail }),
            () => library.quantize(held, Method.NETWORK, { progress: fail }),
            () => library.remap(held, palette, Dither.FLOYD_STEINBERG, { progress: fail }),
          ]) {
            assert.throws(call, (e) => e === thrown);
          }
        }
        assert.ok(library.module.HEAPU8.length <= memory + 64 * 2 ** 20, "the memory grew by the leaks");
        assert.deepEqual(library.quantize(held, Method.BOX_SPLIT), palette);
      } finally {
        held.release();
      }
    });
  }
});

describe("pictures with alpha: palettes and indexes equal the native library's", () => {
  // Alpha from each pixel's class: 0 transparent, 1 opaque, 2 a translucent value.
  const classed = (name, width, height, seed, classOf) => {
    const bytes = pseudoRandomBytes(4 * width * height, seed);
    for (let i = 0; i < width * height; ++i) {
      const kind = classOf(i, bytes[4 * i + 3]);
      bytes[4 * i + 3] = kind === 0 ? 0 : kind === 1 ? 255 : 1 + (bytes[4 * i + 3] % 254);
    }
    return alphaPicture(name, width, height, bytes);
  };
  const ramp = pseudoRandomBytes(4 * 256 * 3, 5).map((v, i) => (i % 4 === 3 ? (i >> 2) % 256 : v));
  const pictures = [
    classed("mixed classes 37x23", 37, 23, 3, (i, r) => r % 3),
    classed("all transparent 5x4", 5, 4, 4, () => 0),
    classed("opaque through the alpha layout 11x9", 11, 9, 6, () => 1),
    classed("one translucent pixel 9x7", 9, 7, 8, (i) => (i === 30 ? 2 : 1)),
    classed("translucent and transparent 13x5", 13, 5, 9, (i, r) => (r % 2 ? 2 : 0)),
    alphaPicture("alpha ramp 256x3", 256, 3, ramp),
    alphaPicture("256 alphas of one grey 16x16", 16, 16, Uint8Array.from({ length: 1024 }, (_, i) => (i % 4 === 3 ? i >> 2 : 77))),
  ];
  for (const pic of pictures) {
    for (const { name, method } of METHODS) {
      it(`${pic.name}, ${name}`, () => {
        for (const colors of [2, 3, 16, 256]) {
          const palette = nativePalette(pic, name, 1, colors).bytes;
          const indexes = Object.fromEntries(DITHERS.map((d) => [d.name, nativeIndexes(pic, palette, d.name).bytes]));
          for (const build of BUILDS) {
            const held = hold(builds[build], pic);
            try {
              assert.deepEqual(builds[build].quantizePalette(held, method, { colors }), palette, `${build}: ${colors} colours`);
              for (const { name: ditherName, dither } of DITHERS) {
                assert.deepEqual(builds[build].remapPalette(held, palette, dither), indexes[ditherName],
                  `${build}: ${colors} colours, dither ${ditherName}`);
              }
            } finally {
              held.release();
            }
          }
        }
      });
    }
  }

  it("an opaque picture on a palette with alpha maps as the same pixels with alpha 255", () => {
    const pic = randomPicture("random 41x17", 41, 17, 12);
    const withAlpha = alphaPicture(pic.name, pic.width, pic.height,
      Uint8Array.from({ length: 4 * pic.width * pic.height }, (_, i) => (i % 4 === 3 ? 255 : pic.rgb[3 * (i >> 2) + (i % 4)])));
    const palette = nativePalette(pictures[0], "oct", 1, 16).bytes;
    for (const { name: ditherName, dither } of DITHERS) {
      const want = nativeIndexes(withAlpha, palette, ditherName).bytes;
      for (const build of BUILDS) {
        const held = hold(builds[build], pic);
        try {
          assert.deepEqual(builds[build].remapPalette(held, palette, dither), want, `${build}, dither ${ditherName}`);
        } finally {
          held.release();
        }
      }
    }
  });
});
