// SPDX-License-Identifier: MIT
// A block's 64 colours in eight vectors of eight lanes. Lane l of vector v is
// place 8v + l: red offset l % 4, green l / 4 + 2 (v % 2), blue v / 2. So the
// red-green products take two vectors and the blue-square ones four, shared
// by the eight keys of each candidate.
#include "block_fill.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

#include <limits>

namespace tintsort {

namespace {

constexpr int kVectors = 8;
constexpr int kStep = 256;  // one colour step, centred and scaled

}  // namespace

TINTSORT_AVX2 void FillBlockAvx2(const NearestTerms* candidates, int count, const Rgb& corner, unsigned char* block) {
    const __m256i lanes = _mm256_setr_epi32(PackPair(0, 0), PackPair(kStep, 0), PackPair(2 * kStep, 0), PackPair(3 * kStep, 0),
                                            PackPair(0, kStep), PackPair(kStep, kStep), PackPair(2 * kStep, kStep),
                                            PackPair(3 * kStep, kStep));
    const __m256i redGreen0 =
        _mm256_add_epi16(_mm256_set1_epi32(PackPair(CentredScaled(corner.red), CentredScaled(corner.green))), lanes);
    const __m256i redGreen[2] = {redGreen0, _mm256_add_epi16(redGreen0, _mm256_set1_epi32(PackPair(0, 2 * kStep)))};
    __m256i blueScale[4];
    for (int j = 0; j < 4; ++j) {
        // The second half multiplies |f|^2 - kSquareOffset by the same 256.
        blueScale[j] = _mm256_set1_epi32(PackPair(CentredScaled(corner.blue) + j * kStep, 256));
    }
    __m256i best[kVectors];
    for (__m256i& b : best) b = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (int c = 0; c < count; ++c) {
        const __m256i entryRg = _mm256_set1_epi32(candidates[c].redGreen);
        const __m256i entryBs = _mm256_set1_epi32(candidates[c].blueSquare);
        const __m256i tie = _mm256_set1_epi32(candidates[c].tie);
        __m256i rg[2];
        __m256i bs[4];
        for (int i = 0; i < 2; ++i) rg[i] = _mm256_madd_epi16(redGreen[i], entryRg);
        for (int j = 0; j < 4; ++j) bs[j] = _mm256_add_epi32(_mm256_madd_epi16(blueScale[j], entryBs), tie);
        for (int v = 0; v < kVectors; ++v) best[v] = _mm256_min_epi32(best[v], _mm256_add_epi32(rg[v % 2], bs[v / 2]));
    }
    // Index = 255 - the low byte of the key, packed to bytes; the packs
    // interleave 128-bit halves, which the permutation undoes.
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    __m256i index[kVectors];
    for (int v = 0; v < kVectors; ++v) index[v] = _mm256_andnot_si256(best[v], lowByte);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int half = 0; half < 2; ++half) {
        const __m256i* quarter = index + 4 * half;
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(quarter[0], quarter[1]),
                                                  _mm256_packus_epi32(quarter[2], quarter[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32 * half), _mm256_permutevar8x32_epi32(bytes, order));
    }
}

}  // namespace tintsort
#endif
