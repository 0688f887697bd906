// SPDX-License-Identifier: MIT
// The AVX2 block kernel: per entry and per 8 pixels two pairwise 16-bit
// multiply-adds (red with green, blue with the squared length), one add of the
// tie byte and one signed minimum.
#include "nearest_kernels.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

#include <limits>

namespace tintsort {

namespace {

constexpr int kLanes = 8;
constexpr int kVectors = kNearestBlock / kLanes;

}  // namespace

TINTSORT_AVX2 void NearestBlockAvx2(const BlockPalette& palette, const Rgb* block, std::int32_t* keys) {
    const NearestTerms* terms = palette.terms;
    alignas(32) std::int32_t redGreen[kNearestBlock];
    alignas(32) std::int32_t blueScale[kNearestBlock];
    for (int k = 0; k < kNearestBlock; ++k) {
        redGreen[k] = PackPair(CentredScaled(block[k].red), CentredScaled(block[k].green));
        // The second lane multiplies |f|^2 - kSquareOffset by the same 256.
        blueScale[k] = PackPair(CentredScaled(block[k].blue), 256);
    }
    __m256i rg[kVectors];
    __m256i bs[kVectors];
    __m256i best[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        rg[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(redGreen + kLanes * v));
        bs[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(blueScale + kLanes * v));
        best[v] = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    }
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        const __m256i entryRg = _mm256_set1_epi32(terms[i].redGreen);
        const __m256i entryBs = _mm256_set1_epi32(terms[i].blueSquare);
        const __m256i tie = _mm256_set1_epi32(terms[i].tie);
        for (int v = 0; v < kVectors; ++v) {
            const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg[v], entryRg), _mm256_madd_epi16(bs[v], entryBs));
            best[v] = _mm256_min_epi32(best[v], _mm256_add_epi32(sum, tie));
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + kLanes * v), best[v]);
    }
}

}  // namespace tintsort
#endif
