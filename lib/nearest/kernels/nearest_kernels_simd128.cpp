// SPDX-License-Identifier: MIT
// The WebAssembly SIMD128 block kernel: the AVX2 kernel's arithmetic in
// vectors of four 32-bit lanes, the 16-bit dot product standing for the
// pairwise multiply-add.
#include "nearest_kernels.h"

#if TINTSORT_HAVE_SIMD128
#include <wasm_simd128.h>

#include <limits>

namespace tintsort {

namespace {

constexpr int kLanes = 4;
// Pixels per pass over the palette inside a block: two vectors of each kind.
// The engine keeps them in registers; with four or eight per pass its code
// spills and runs 1.5 to 1.7 times slower (measured in Node).
constexpr int kPassPixels = 8;
constexpr int kVectors = kPassPixels / kLanes;

}  // namespace

void NearestBlockSimd128(const BlockPalette& palette, const Rgb* block, std::int32_t* keys) {
    const NearestTerms* terms = palette.terms;
    for (int pass = 0; pass < kNearestBlock; pass += kPassPixels) {
        v128_t rg[kVectors];
        v128_t bs[kVectors];
        v128_t best[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            const Rgb* p = block + pass + kLanes * v;
            rg[v] = wasm_i32x4_make(PackPair(CentredScaled(p[0].red), CentredScaled(p[0].green)),
                                    PackPair(CentredScaled(p[1].red), CentredScaled(p[1].green)),
                                    PackPair(CentredScaled(p[2].red), CentredScaled(p[2].green)),
                                    PackPair(CentredScaled(p[3].red), CentredScaled(p[3].green)));
            // The second lane multiplies |f|^2 - kSquareOffset by the same 256.
            bs[v] = wasm_i32x4_make(PackPair(CentredScaled(p[0].blue), 256), PackPair(CentredScaled(p[1].blue), 256),
                                    PackPair(CentredScaled(p[2].blue), 256), PackPair(CentredScaled(p[3].blue), 256));
            best[v] = wasm_i32x4_splat(std::numeric_limits<std::int32_t>::max());
        }
        for (int i = 0; i < kMaxPaletteEntries; ++i) {
            const v128_t entryRg = wasm_i32x4_splat(terms[i].redGreen);
            const v128_t entryBs = wasm_i32x4_splat(terms[i].blueSquare);
            const v128_t tie = wasm_i32x4_splat(terms[i].tie);
            for (int v = 0; v < kVectors; ++v) {
                const v128_t sum = wasm_i32x4_add(wasm_i32x4_dot_i16x8(rg[v], entryRg), wasm_i32x4_dot_i16x8(bs[v], entryBs));
                best[v] = wasm_i32x4_min(best[v], wasm_i32x4_add(sum, tie));
            }
        }
        for (int v = 0; v < kVectors; ++v) wasm_v128_store(keys + pass + kLanes * v, best[v]);
    }
}

}  // namespace tintsort
#endif
