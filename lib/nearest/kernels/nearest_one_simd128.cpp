// SPDX-License-Identifier: MIT
// One colour against four entries per WebAssembly SIMD128 vector: the block
// kernel's dot products with the roles of pixel and entry swapped, four
// running minima, then one across the lanes.
#include "nearest_one.h"

#if TINTSORT_HAVE_SIMD128
#include <wasm_simd128.h>

#include <limits>

#include "nearest_kernels.h"

namespace tintsort {

namespace {

constexpr int kLanes = 4;
// Independent minima, so consecutive entries do not wait on each other.
constexpr int kChains = 4;

}  // namespace

std::int32_t NearestOneSimd128(const ColumnPalette& columns, const Rgb& colour) {
    const v128_t rg = wasm_i32x4_splat(PackPair(CentredScaled(colour.red), CentredScaled(colour.green)));
    // The second half multiplies |f|^2 - kSquareOffset by the same 256.
    const v128_t bs = wasm_i32x4_splat(PackPair(CentredScaled(colour.blue), 256));
    v128_t best[kChains];
    for (int c = 0; c < kChains; ++c) best[c] = wasm_i32x4_splat(std::numeric_limits<std::int32_t>::max());
    for (int i = 0; i < kMaxPaletteEntries; i += kLanes * kChains) {
        for (int c = 0; c < kChains; ++c) {
            const int at = i + kLanes * c;
            const v128_t sum = wasm_i32x4_add(wasm_i32x4_dot_i16x8(rg, wasm_v128_load(columns.redGreen + at)),
                                              wasm_i32x4_dot_i16x8(bs, wasm_v128_load(columns.blueSquare + at)));
            best[c] = wasm_i32x4_min(best[c], wasm_i32x4_add(sum, wasm_v128_load(columns.tie + at)));
        }
    }
    v128_t v = wasm_i32x4_min(wasm_i32x4_min(best[0], best[1]), wasm_i32x4_min(best[2], best[3]));
    v = wasm_i32x4_min(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
    v = wasm_i32x4_min(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2));
    return wasm_i32x4_extract_lane(v, 0);
}

}  // namespace tintsort
#endif
