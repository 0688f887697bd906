// SPDX-License-Identifier: MIT
// The diffusion kernels with a pixel's three channels in the 16-bit lanes of
// one WebAssembly SIMD128 vector, as the AVX2 versions hold them: the
// saturating narrow to bytes is the clamp to 0..255.
#include "diffusion_rows.h"

#if TINTSORT_HAVE_SIMD128
#include <wasm_simd128.h>

namespace tintsort {

namespace {

// Errors still on their way along a row: right goes to the next pixel, below and belowRight are
// unfinished sums for the places under the pixel just done and the one after it.
struct VectorCarry {
    v128_t right;
    v128_t below;
    v128_t belowRight;
};

v128_t Times(v128_t e, int weight) { return wasm_i16x8_mul(e, wasm_i16x8_splat(static_cast<std::int16_t>(weight))); }

v128_t SourceLanes(const Rgb& source) {
    return wasm_u16x8_extend_low_u8x16(wasm_i32x4_make(source.red | source.green << 8 | source.blue << 16, 0, 0, 0));
}

// The fourth lane is loaded too and joins blue in the damped sum of squares, so it has to be zero
// there.
v128_t EntryLanes(const DiffusionRows& rows, int found) { return wasm_v128_load64_zero(rows.colours->lanes[found]); }

Rgb ColourOf(v128_t bytes) {
    return Rgb{wasm_u8x16_extract_lane(bytes, 0), wasm_u8x16_extract_lane(bytes, 1), wasm_u8x16_extract_lane(bytes, 2)};
}

// Stores the index and sends e on, as both diffusions do.
void Send(const DiffusionRows& rows, int r, int x, int found, v128_t e, VectorCarry& carry) {
    rows.indexes[static_cast<std::size_t>(r) * static_cast<std::size_t>(rows.width) + static_cast<std::size_t>(x)] =
        static_cast<unsigned char>(found);
    std::int16_t* below = ErrorPlace(rows.errors[r + 1], x);
    carry.right = Times(e, kDiffuseRight);
    // The place of pixel x - 1 gets its last share here, so the row below may read it only after
    // this pixel. At x = 0 this writes one place before the first pixel's, which needs room.
    wasm_v128_store64_lane(below - kErrorLanes, wasm_i16x8_add(carry.below, Times(e, kDiffuseBelowLeft)), 0);
    carry.below = wasm_i16x8_add(carry.belowRight, Times(e, kDiffuseBelow));
    // Provisional: the next pixel writes this place again with its own share added; after the
    // row's last pixel this value stands.
    wasm_v128_store64_lane(below, carry.below, 0);
    carry.belowRight = Times(e, kDiffuseBelowRight);
}

}  // namespace

void DiffuseRowsSimd128(const DiffusionRows& rows, NearestFinder& search) {
    auto pixel = [&](int r, int x, VectorCarry& carry) {
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        const v128_t error = wasm_i16x8_add(wasm_v128_load64_zero(above), carry.right);
        const v128_t shift = wasm_i16x8_shr(wasm_i16x8_add(error, wasm_i16x8_splat(kDiffusionHalf)), kDiffusionShift);
        const v128_t bytes = wasm_u8x16_narrow_i16x8(wasm_i16x8_add(SourceLanes(rows.rows[r][x]), shift), wasm_i16x8_splat(0));
        const int found = search.Find(ColourOf(bytes));
        // The error is measured from the clamped colour, so what the clamp cut off is dropped: 250
        // plus a shift of 10 becomes 255, and an entry of 240 sends on 15, not 20.
        Send(rows, r, x, found, wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(bytes), EntryLanes(rows, found)), carry);
    };
    ForEachRowsPixel<VectorCarry>(rows, pixel);
}

void DampedRowsSimd128(const DiffusionRows& rows, NearestFinder& search) {
    const v128_t bound = wasm_i16x8_splat(kDampedErrorBound);
    const v128_t limit = wasm_i16x8_splat(TINTSORT_DAMPED_LIMIT);
    auto pixel = [&](int r, int x, VectorCarry& carry) {
        const Rgb& source = rows.rows[r][x];
        const v128_t sourceLanes = SourceLanes(source);
        // The indexes must hold an entry for each pixel before the call; this one is read before
        // Send overwrites it.
        const int own = rows.indexes[static_cast<std::size_t>(r) * static_cast<std::size_t>(rows.width) + static_cast<std::size_t>(x)];
        // Red and green squared and summed in one 32-bit lane, blue in the next.
        const v128_t off = wasm_i16x8_sub(sourceLanes, EntryLanes(rows, own));
        const v128_t squares = wasm_i32x4_dot_i16x8(off, off);
        const DampedClass kind = DampedClassOf(RowAbove(rows, r), rows.rows[r], RowBelow(rows, r), rows.width, x);
        const bool quiet = wasm_i32x4_extract_lane(squares, 0) + wasm_i32x4_extract_lane(squares, 1) <= DampedQuiet(kind);
        const v128_t knee = wasm_i16x8_splat(static_cast<std::int16_t>(DampedKneeOf(kind)));
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        const v128_t error = wasm_i16x8_add(wasm_v128_load64_zero(above), carry.right);
        const v128_t bounded = wasm_i16x8_max(wasm_i16x8_min(error, bound), wasm_i16x8_neg(bound));
        const v128_t kept = wasm_i16x8_max(wasm_i16x8_min(bounded, knee), wasm_i16x8_neg(knee));
        // Error within the knee counts 16 times, the rest by the strength: with a knee of 20, an
        // error of 50 gives 20 * 16 + 30 * strength. Lanes wrap, so the bound has to keep this sum
        // within 16 bits.
        const v128_t product = wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_shl(kept, 4), Times(wasm_i16x8_sub(bounded, kept), TINTSORT_DAMPED_STRENGTH)),
                                              wasm_i16x8_splat(kDampedHalf));
        const v128_t share = wasm_i16x8_max(wasm_i16x8_min(wasm_i16x8_shr(product, kDampedShift), limit), wasm_i16x8_neg(limit));
        const v128_t bytes = wasm_u8x16_narrow_i16x8(wasm_i16x8_add(sourceLanes, share), wasm_i16x8_splat(0));
        const int diffused = search.Find(ColourOf(bytes));
        const v128_t sent = wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(bytes), EntryLanes(rows, diffused));
        // The mask is all ones for a quiet pixel and clears e, so the error it received ends
        // there.
        const v128_t e = wasm_v128_andnot(sent, wasm_i16x8_splat(static_cast<std::int16_t>(-static_cast<int>(quiet))));
        // A quiet pixel still goes through Send, which writes out the sums carried from the pixels
        // before it.
        Send(rows, r, x, quiet ? own : diffused, e, carry);
    };
    ForEachRowsPixel<VectorCarry>(rows, pixel);
}

}  // namespace tintsort
#endif
