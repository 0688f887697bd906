// The AVX2 passes of LaneNetwork. The competition keeps a strict argmin in
// each lane, which therefore holds the lowest index of its smallest value,
// then merges the lanes by value and, among equal values, by index.
#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace {

struct LaneArgmin {
    __m256i value;
    __m256i index;

    TINTSORT_AVX2 void Offer(__m256i candidate, __m256i candidateIndex) {
        const __m256i better = _mm256_cmpgt_epi32(value, candidate);
        value = _mm256_min_epi32(value, candidate);
        index = _mm256_blendv_epi8(index, candidateIndex, better);
    }

    TINTSORT_AVX2 void Merge(int& bestValue, int& bestIndex) const {
        alignas(32) int values[LaneNetwork::kLanes];
        alignas(32) int indexes[LaneNetwork::kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(values), value);
        _mm256_store_si256(reinterpret_cast<__m256i*>(indexes), index);
        for (int k = 0; k < LaneNetwork::kLanes; ++k) {
            if (values[k] < bestValue || (values[k] == bestValue && indexes[k] < bestIndex)) {
                bestValue = values[k];
                bestIndex = indexes[k];
            }
        }
    }
};

TINTSORT_AVX2 __m256i LoadVector(const int* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

TINTSORT_AVX2 __m256i AbsDifference(__m256i value, __m256i target) {
    return _mm256_abs_epi32(_mm256_sub_epi32(value, target));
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

TINTSORT_AVX2 Competitors LaneNetwork::Compete(int* bias, int* frequency, const int* pixel) const {
    const __m256i target[3] = {_mm256_set1_epi32(pixel[0]), _mm256_set1_epi32(pixel[1]), _mm256_set1_epi32(pixel[2])};
    const int* red = Channel(0);
    const int* green = Channel(1);
    const int* blue = Channel(2);
    const Competitors start;
    LaneArgmin nearest{_mm256_set1_epi32(start.distance), _mm256_set1_epi32(start.index)};
    LaneArgmin biased{_mm256_set1_epi32(start.biasedDistance), _mm256_set1_epi32(start.biasedIndex)};
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step = _mm256_set1_epi32(kLanes);
    for (int i = 0; i < count; i += kLanes) {
        const __m256i distance = _mm256_add_epi32(
            _mm256_add_epi32(AbsDifference(LoadVector(red + i), target[0]), AbsDifference(LoadVector(green + i), target[1])),
            AbsDifference(LoadVector(blue + i), target[2]));
        nearest.Offer(distance, index);
        auto* b = reinterpret_cast<__m256i*>(bias + i);
        auto* f = reinterpret_cast<__m256i*>(frequency + i);
        const __m256i oldBias = _mm256_loadu_si256(b);
        biased.Offer(_mm256_sub_epi32(distance, _mm256_srai_epi32(oldBias, kBiasShift)), index);
        const __m256i oldFrequency = _mm256_loadu_si256(f);
        const __m256i decay = _mm256_srai_epi32(oldFrequency, kFrequencyShift);
        _mm256_storeu_si256(f, _mm256_sub_epi32(oldFrequency, decay));
        _mm256_storeu_si256(b, _mm256_add_epi32(oldBias, _mm256_slli_epi32(decay, kFrequencyShift)));
        index = _mm256_add_epi32(index, step);
    }
    Competitors best;
    nearest.Merge(best.distance, best.index);
    biased.Merge(best.biasedDistance, best.biasedIndex);
    return best;
}

TINTSORT_AVX2 void LaneNetwork::PullNeighbours(int index, const unsigned char* pixel) {
    // Whole vectors from the one holding index - (radius - 1) to the one
    // holding index + (radius - 1); the margins take what lies outside.
    const int first = (index - radius + 1 + margin) / kLanes * kLanes - margin;
    const int last = index + radius - 1;
    for (int c = 0; c < 3; ++c) {
        int* values = Channel(c);
        const __m256i target = _mm256_set1_epi32(pixel[c] << kColorShift);
        for (int x = first; x <= last; x += kLanes) {
            const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weightByOffset + (x - index)));
            auto* v = reinterpret_cast<__m256i*>(values + x);
            _mm256_store_si256(v, NeighbourMoved(_mm256_load_si256(v), weight, target));
        }
    }
}

#endif
