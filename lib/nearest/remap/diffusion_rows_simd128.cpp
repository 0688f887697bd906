// SPDX-License-Identifier: MIT
// The diffusion kernel with a pixel's three channels in the 16-bit lanes of
// one WebAssembly SIMD128 vector, as the AVX2 version holds them: the
// saturating narrow to bytes is the clamp to 0..255.
#include "diffusion_rows.h"

#if TINTSORT_HAVE_SIMD128
#include <wasm_simd128.h>

namespace tintsort {

namespace {

struct VectorCarry {
    v128_t right;
    v128_t below;
    v128_t belowRight;
};

v128_t Times(v128_t e, int weight) { return wasm_i16x8_mul(e, wasm_i16x8_splat(static_cast<std::int16_t>(weight))); }

}  // namespace

void DiffuseRowsSimd128(const DiffusionRows& rows, NearestFinder& search) {
    auto pixel = [&](int r, int x, VectorCarry& carry) {
        const Rgb& source = rows.rows[r][x];
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        std::int16_t* below = ErrorPlace(rows.errors[r + 1], x);
        const v128_t error = wasm_i16x8_add(wasm_v128_load64_zero(above), carry.right);
        const v128_t shift = wasm_i16x8_shr(wasm_i16x8_add(error, wasm_i16x8_splat(kDiffusionHalf)), kDiffusionShift);
        const v128_t sourceLanes = wasm_u16x8_extend_low_u8x16(wasm_i32x4_make(source.red | source.green << 8 | source.blue << 16, 0, 0, 0));
        const v128_t bytes = wasm_u8x16_narrow_i16x8(wasm_i16x8_add(sourceLanes, shift), wasm_i16x8_splat(0));
        const int found = search.Find(Rgb{wasm_u8x16_extract_lane(bytes, 0), wasm_u8x16_extract_lane(bytes, 1),
                                          wasm_u8x16_extract_lane(bytes, 2)});
        rows.indexes[static_cast<std::size_t>(r) * static_cast<std::size_t>(rows.width) + static_cast<std::size_t>(x)] =
            static_cast<unsigned char>(found);
        const v128_t e = wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(bytes), wasm_v128_load64_zero(rows.colours->lanes[found]));
        carry.right = Times(e, kDiffuseRight);
        wasm_v128_store64_lane(below - kErrorLanes, wasm_i16x8_add(carry.below, Times(e, kDiffuseBelowLeft)), 0);
        carry.below = wasm_i16x8_add(carry.belowRight, Times(e, kDiffuseBelow));
        wasm_v128_store64_lane(below, carry.below, 0);
        carry.belowRight = Times(e, kDiffuseBelowRight);
    };
    ForEachRowsPixel<VectorCarry>(rows, pixel);
}

}  // namespace tintsort
#endif
