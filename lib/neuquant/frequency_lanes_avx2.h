// SPDX-License-Identifier: MIT
// The AVX2 16-bit arithmetic of LaneNetwork's frequencies, each held as its credit
// frequency - creditOrigin: at least 0, as no frequency falls below the
// least training keeps, and at most 65535 (see the limits of LaneNetwork).
// The frequency itself may need 17 bits.
#pragma once

#include <cstdint>

#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace tintsort {

// -(bias >> kBiasShift) for the bias 1024 x (balance - frequency), plus
// (balance - kCreditRounding - creditOrigin) >> kBiasTermShift, a whole part
// the same for every neuron (0 for a balance up to kDecayFloor): the
// frequency's excess over the balance shifted down and rounded up, as the
// shift of the bias rounds toward minus infinity. At most 16383.
TINTSORT_AVX2 inline __m256i BiasTerm(__m256i credit) {
    return _mm256_srli_epi16(credit, LaneNetwork::kBiasTermShift);
}

// The bias term weighed as WeightedBias weighs it, for fewer than 256
// neurons: BiasTerm less its whole part `whole`, the same for every neuron,
// times `weight` = neuronCount x 256 in the high half of the product, which
// truncates toward zero as the sign is put back after it. The bias term
// without its whole part lies within -16128..16383, so the product's high
// half fits 16 bits.
TINTSORT_AVX2 inline __m256i WeightedBiasTerm(__m256i credit, __m256i whole, __m256i weight) {
    const __m256i term = _mm256_sub_epi16(BiasTerm(credit), whole);
    return _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(term), weight), term);
}

// creditOrigin - 1 in every lane, for FrequencyDecay.
TINTSORT_AVX2 inline __m256i DecayAddend(int creditOrigin) {
    return _mm256_set1_epi16(static_cast<std::int16_t>(creditOrigin - 1));
}

// frequency >> kFrequencyShift, the decay of one sample. The rounding average
// of credit and DecayAddend, summed in 17 bits, is the frequency halved and
// rounded down; the shift does the rest.
TINTSORT_AVX2 inline __m256i FrequencyDecay(__m256i credit, __m256i decayAddend) {
    return _mm256_srli_epi16(_mm256_avg_epu16(credit, decayAddend), kFrequencyShift - 1);
}

}  // namespace tintsort
#endif
