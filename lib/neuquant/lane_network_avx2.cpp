// SPDX-License-Identifier: MIT
// The AVX2 passes of LaneNetwork.
#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

#include "frequency_lanes_avx2.h"

namespace tintsort {

namespace {

constexpr int kIndexMask = 0xFFFF;  // the low half of a key

TINTSORT_AVX2 __m256i LoadVector(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// |value - target| of sixteen channel values, written target - value so the
// load folds into the subtraction.
TINTSORT_AVX2 __m256i AbsDifference(const std::int16_t* value, __m256i target) {
    return _mm256_abs_epi16(_mm256_sub_epi16(target, LoadVector(value)));
}

// Per lane, the smallest value so far and the index of the first neuron
// with it: a later neuron takes the lane only when strictly smaller, as in
// the plain loop.
struct LaneMinimum {
    __m256i value;
    __m256i index;
};

TINTSORT_AVX2 void Track(LaneMinimum& best, __m256i indexes, __m256i values) {
    const __m256i smaller = _mm256_cmpgt_epi16(best.value, values);
    best.value = _mm256_min_epi16(best.value, values);
    best.index = _mm256_blendv_epi8(best.index, indexes, smaller);
}

// The first neuron with the smallest value of all lanes: the smallest key
// value x 65536 + index, the keys widened by the unpacks that pair the
// halves.
TINTSORT_AVX2 int Winner(const LaneMinimum& best) {
    __m256i v = _mm256_min_epi32(_mm256_unpacklo_epi16(best.index, best.value), _mm256_unpackhi_epi16(best.index, best.value));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));  // swap 64-bit halves of each 128
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));  // swap neighbouring lanes
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    return _mm256_cvtsi256_si32(v) & kIndexMask;
}

// The index of every neuron for the competition and the boost, read as
// memory operands instead of running vectors.
struct alignas(32) NeuronIndexes {
    constexpr NeuronIndexes() {
        for (int i = 0; i < LaneNetwork::kMaxNeurons; ++i) index[i] = static_cast<std::int16_t>(i);
    }
    std::int16_t index[LaneNetwork::kMaxNeurons] = {};
};
constexpr NeuronIndexes kNeuronIndexes;

// value - weight x (value - target) / 2^18 in sixteen lanes, the division
// truncating toward zero as in MovedTowards: value + the quotient of the
// magnitude with the sign of target - value (weights are never negative).
// With weight = high x 2^16 + low, weight x m / 2^16 rounded down is
// high x m + (low x m) / 2^16, all within 16 bits for m up to 255 x 16 and
// high up to 4; rounding down again by 4 then gives weight x m / 2^18.
TINTSORT_AVX2 __m256i NeighbourMoved(__m256i value, __m256i low, __m256i high, __m256i target) {
    const __m256i difference = _mm256_sub_epi16(target, value);
    const __m256i magnitude = _mm256_abs_epi16(difference);
    const __m256i scaled = _mm256_add_epi16(_mm256_mullo_epi16(high, magnitude), _mm256_mulhi_epu16(low, magnitude));
    constexpr int kLowBitsShift = kNeighbourShift - 16;
    return _mm256_add_epi16(value, _mm256_sign_epi16(_mm256_srli_epi16(scaled, kLowBitsShift), difference));
}

}  // namespace

template <bool kWeighted>
TINTSORT_AVX2 int LaneNetwork::Compete(const int* pixel) {
    __m256i target[3];
    for (int c = 0; c < 3; ++c) target[c] = _mm256_set1_epi16(static_cast<std::int16_t>(pixel[c]));
    // Locals, not members: the stores below could otherwise alias them and
    // force a reload every step.
    const std::int16_t* red = Channel(0);
    const std::int16_t* green = Channel(1);
    const std::int16_t* blue = Channel(2);
    std::uint16_t* const credits = credit;
    const int n = count;
    const __m256i decayAddend = DecayAddend(creditOrigin);
    const __m256i whole = _mm256_set1_epi16(static_cast<std::int16_t>(wholeTerm));
    const __m256i weight = _mm256_set1_epi16(static_cast<std::int16_t>(count << 8));
    LaneMinimum nearest{_mm256_set1_epi16(kUnbeatenLaneValue), _mm256_setzero_si256()};
    LaneMinimum biased = nearest;
    // Two vectors a step train a few per cent faster than one (measured);
    // four, or the whole loop, gain nothing more.
#pragma GCC unroll 2
    for (int i = 0; i < n; i += kLanes) {
        // Saturating sums: a padding neuron's distance reaches
        // kUnbeatenLaneValue, and its credit of 0 takes at most 64 off it
        // (the whole part x count / 256), while no neuron's biased distance
        // passes 3 x 4080 + 16383.
        const __m256i distance = _mm256_adds_epi16(_mm256_adds_epi16(AbsDifference(red + i, target[0]), AbsDifference(green + i, target[1])),
                                                   AbsDifference(blue + i, target[2]));
        const __m256i indexes = LoadVector(kNeuronIndexes.index + i);
        Track(nearest, indexes, distance);
        auto* v = reinterpret_cast<__m256i*>(credits + i);
        const __m256i heldCredit = _mm256_load_si256(v);
        const __m256i term = kWeighted ? WeightedBiasTerm(heldCredit, whole, weight) : BiasTerm(heldCredit);
        Track(biased, indexes, _mm256_add_epi16(distance, term));
        // The decay; the bias follows from the balance.
        _mm256_store_si256(v, _mm256_sub_epi16(heldCredit, FrequencyDecay(heldCredit, decayAddend)));
    }
    // The boost of the nearest neuron, as a whole-vector update: the next
    // pass then reads back what one vector store wrote.
    const int boosted = Winner(nearest);
    const int base = boosted / kLanes * kLanes;
    const __m256i hit = _mm256_cmpeq_epi16(LoadVector(kNeuronIndexes.index), _mm256_set1_epi16(static_cast<std::int16_t>(boosted - base)));
    auto* v = reinterpret_cast<__m256i*>(credits + base);
    _mm256_store_si256(v, _mm256_add_epi16(_mm256_load_si256(v), _mm256_and_si256(hit, _mm256_set1_epi16(kWinnerFrequencyGain))));
    return Winner(biased);
}

TINTSORT_AVX2 void LaneNetwork::Pull(int index, const unsigned char* pixel) {
    // Whole vectors from the one holding index - reach to the one holding
    // index + reach; the margins take what lies outside the neurons. They
    // are the competition's vectors, so its next loads find each value in
    // one store to forward from.
    const int first = (index - reach + margin) / kLanes * kLanes - margin;
    const int last = index + reach;
    __m256i target[3];
    for (int c = 0; c < 3; ++c) target[c] = _mm256_set1_epi16(static_cast<std::int16_t>(pixel[c] << kColorShift));
    std::int16_t* const rows[3] = {Channel(0), Channel(1), Channel(2)};
    const std::uint16_t* const lows = lowWeight;
    const std::uint16_t* const highs = highWeight;
    for (int x = first; x <= last; x += kLanes) {
        // One weight load for the three channels.
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lows + (x - index)));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(highs + (x - index)));
        for (int c = 0; c < 3; ++c) {
            auto* v = reinterpret_cast<__m256i*>(rows[c] + x);
            _mm256_store_si256(v, NeighbourMoved(_mm256_load_si256(v), low, high, target[c]));
        }
    }
    if (last >= count) RestorePadding();
}

template int LaneNetwork::Compete<false>(const int* pixel);
template int LaneNetwork::Compete<true>(const int* pixel);

}  // namespace tintsort
#endif
