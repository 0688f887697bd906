// The AVX2 passes of LaneNetwork.
#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace {

constexpr int kIndexBits = 8;

TINTSORT_AVX2 __m256i LoadVector(const int* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

TINTSORT_AVX2 __m256i AbsDifference(__m256i value, __m256i target) {
    return _mm256_abs_epi32(_mm256_sub_epi32(value, target));
}

TINTSORT_AVX2 int SmallestLane(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));  // swap 64-bit halves of each 128
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));  // swap neighbouring lanes
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    return _mm256_cvtsi256_si32(v);
}

// value - weight x (value - target) / 2^18 in every lane, the division
// truncating toward zero as in MovedTowards: negative products are raised
// by 2^18 - 1 before the arithmetic shift.
TINTSORT_AVX2 __m256i NeighbourMoved(__m256i value, __m256i weight, __m256i target) {
    const __m256i product = _mm256_mullo_epi32(weight, _mm256_sub_epi32(value, target));
    const __m256i roundUp = _mm256_and_si256(_mm256_srai_epi32(product, 31), _mm256_set1_epi32(kNeighbourDivisor - 1));
    return _mm256_sub_epi32(value, _mm256_srai_epi32(_mm256_add_epi32(product, roundUp), kNeighbourShift));
}

}  // namespace

TINTSORT_AVX2 int LaneNetwork::FindWinner(const int* pixel) {
    const __m256i target[3] = {_mm256_set1_epi32(pixel[0]), _mm256_set1_epi32(pixel[1]), _mm256_set1_epi32(pixel[2])};
    const int* red = Channel(0);
    const int* green = Channel(1);
    const int* blue = Channel(2);
    // (bias >> 12) << 8 without a second shift: bias >> 4 with the low byte cleared.
    const __m256i biasMask = _mm256_set1_epi32(~((1 << kIndexBits) - 1));
    // (frequency >> 10) << 10 as a mask.
    const __m256i decayMask = _mm256_set1_epi32(~((1 << kFrequencyShift) - 1));
    const __m256i firstIndexes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i nearest = _mm256_set1_epi32(0x7fffffff);
    __m256i biased = nearest;
    __m256i index = firstIndexes;
    const __m256i step = _mm256_set1_epi32(kLanes);
    for (int i = 0; i < count; i += kLanes) {
        const __m256i distance = _mm256_add_epi32(
            _mm256_add_epi32(AbsDifference(LoadVector(red + i), target[0]), AbsDifference(LoadVector(green + i), target[1])),
            AbsDifference(LoadVector(blue + i), target[2]));
        const __m256i key = _mm256_or_si256(_mm256_slli_epi32(distance, kIndexBits), index);
        nearest = _mm256_min_epi32(nearest, key);
        auto* b = reinterpret_cast<__m256i*>(bias + i);
        auto* f = reinterpret_cast<__m256i*>(frequency + i);
        const __m256i oldBias = _mm256_load_si256(b);
        const __m256i biasPart = _mm256_and_si256(_mm256_srai_epi32(oldBias, kBiasShift - kIndexBits), biasMask);
        biased = _mm256_min_epi32(biased, _mm256_sub_epi32(key, biasPart));
        const __m256i oldFrequency = _mm256_load_si256(f);
        const __m256i decay = _mm256_and_si256(oldFrequency, decayMask);
        _mm256_store_si256(f, _mm256_sub_epi32(oldFrequency, _mm256_srai_epi32(decay, kFrequencyShift)));
        _mm256_store_si256(b, _mm256_add_epi32(oldBias, decay));
        index = _mm256_add_epi32(index, step);
    }
    const int indexMask = (1 << kIndexBits) - 1;
    // The boost of the nearest neuron, as a whole-vector update: the next
    // pass then reads back what one vector store wrote.
    const int boosted = SmallestLane(nearest) & indexMask;
    const int base = boosted / kLanes * kLanes;
    const __m256i hit = _mm256_cmpeq_epi32(firstIndexes, _mm256_set1_epi32(boosted - base));
    auto* b = reinterpret_cast<__m256i*>(bias + base);
    auto* f = reinterpret_cast<__m256i*>(frequency + base);
    _mm256_store_si256(f, _mm256_add_epi32(_mm256_load_si256(f), _mm256_and_si256(hit, _mm256_set1_epi32(kWinnerFrequencyGain))));
    _mm256_store_si256(b, _mm256_sub_epi32(_mm256_load_si256(b), _mm256_and_si256(hit, _mm256_set1_epi32(kWinnerBiasCost))));
    return SmallestLane(biased) & indexMask;
}

TINTSORT_AVX2 void LaneNetwork::Pull(int index, const unsigned char* pixel) {
    // Whole vectors from the one holding index - reach to the one holding
    // index + reach; the margins take what lies outside the neurons.
    const int first = (index - reach + margin) / kLanes * kLanes - margin;
    const int last = index + reach;
    for (int c = 0; c < 3; ++c) {
        int* values = Channel(c);
        const __m256i target = _mm256_set1_epi32(pixel[c] << kColorShift);
        for (int x = first; x <= last; x += kLanes) {
            const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weightByOffset + (x - index)));
            auto* v = reinterpret_cast<__m256i*>(values + x);
            _mm256_store_si256(v, NeighbourMoved(LoadVector(values + x), weight, target));
        }
    }
}

#endif
