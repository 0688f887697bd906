// SPDX-License-Identifier: MIT
// One colour against eight entries per vector: the same two pairwise
// multiply-adds as the block kernel, with the roles of pixel and entry
// swapped, four running minima, then one across the lanes.
#include "nearest_one.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

#include <limits>

#include "nearest_kernels.h"

namespace tintsort {

namespace {

constexpr int kLanes = 8;
// Independent minima, so consecutive entries do not wait on each other.
constexpr int kChains = 4;

}  // namespace

TINTSORT_AVX2 std::int32_t NearestOneAvx2(const ColumnPalette& palette, const Rgb& pixel) {
    const __m256i rg = _mm256_set1_epi32(PackPair(CentredScaled(pixel.red), CentredScaled(pixel.green)));
    // The second half multiplies |f|^2 - kSquareOffset by the same 256.
    const __m256i bs = _mm256_set1_epi32(PackPair(CentredScaled(pixel.blue), 256));
    __m256i best[kChains];
    for (int c = 0; c < kChains; ++c) best[c] = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (int i = 0; i < kMaxPaletteEntries; i += kLanes * kChains) {
        for (int c = 0; c < kChains; ++c) {
            const int at = i + kLanes * c;
            const __m256i entryRg = _mm256_load_si256(reinterpret_cast<const __m256i*>(palette.redGreen + at));
            const __m256i entryBs = _mm256_load_si256(reinterpret_cast<const __m256i*>(palette.blueSquare + at));
            const __m256i tie = _mm256_load_si256(reinterpret_cast<const __m256i*>(palette.tie + at));
            const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, entryRg), _mm256_madd_epi16(bs, entryBs));
            best[c] = _mm256_min_epi32(best[c], _mm256_add_epi32(sum, tie));
        }
    }
    __m256i v = _mm256_min_epi32(_mm256_min_epi32(best[0], best[1]), _mm256_min_epi32(best[2], best[3]));
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
    return _mm256_cvtsi256_si32(v);
}

}  // namespace tintsort
#endif
