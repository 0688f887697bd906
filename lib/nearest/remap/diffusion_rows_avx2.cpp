// SPDX-License-Identifier: MIT
// The diffusion kernel with a pixel's three channels in the 16-bit lanes of
// one vector: its error, the wanted colour (the saturating pack to bytes is
// the clamp to 0..255) and the differences sent on, a few instructions each.
// 128-bit operations with the AVX encodings.
#include "diffusion_rows.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace tintsort {

namespace {

struct VectorCarry {
    __m128i right;
    __m128i below;
    __m128i belowRight;
};

TINTSORT_AVX2 __m128i Times(__m128i e, int weight) { return _mm_mullo_epi16(e, _mm_set1_epi16(static_cast<short>(weight))); }

struct Pixel {
    const DiffusionRows& rows;
    NearestFinder& search;

    TINTSORT_AVX2 void operator()(int r, int x, VectorCarry& carry) const {
        const Rgb& source = rows.rows[r][x];
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        std::int16_t* below = ErrorPlace(rows.errors[r + 1], x);
        const __m128i error = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above)), carry.right);
        const __m128i shift = _mm_srai_epi16(_mm_add_epi16(error, _mm_set1_epi16(kDiffusionHalf)), kDiffusionShift);
        const __m128i sourceLanes = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(source.red | source.green << 8 | source.blue << 16));
        const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(sourceLanes, shift), _mm_setzero_si128());
        const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        const int found = search.Find(Rgb{static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                          static_cast<unsigned char>(word >> 16)});
        rows.indexes[static_cast<std::size_t>(r) * static_cast<std::size_t>(rows.width) + static_cast<std::size_t>(x)] =
            static_cast<unsigned char>(found);
        const __m128i chosen = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.colours->lanes[found]));
        const __m128i e = _mm_sub_epi16(_mm_cvtepu8_epi16(bytes), chosen);
        carry.right = Times(e, kDiffuseRight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(below - kErrorLanes), _mm_add_epi16(carry.below, Times(e, kDiffuseBelowLeft)));
        carry.below = _mm_add_epi16(carry.belowRight, Times(e, kDiffuseBelow));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(below), carry.below);
        carry.belowRight = Times(e, kDiffuseBelowRight);
    }
};

}  // namespace

// Flattened: the loop and the search's lookup are plain inline functions,
// which the compiler would not inline into the AVX2 pixel on its own.
TINTSORT_AVX2 __attribute__((flatten)) void DiffuseRowsAvx2(const DiffusionRows& rows, NearestFinder& search) {
    Pixel pixel{rows, search};
    ForEachRowsPixel<VectorCarry>(rows, pixel);
}

}  // namespace tintsort
#endif
