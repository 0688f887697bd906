// The AVX2 passes of LaneNetwork.
#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace {

constexpr int kIndexBits = 8;

TINTSORT_AVX2 __m256i LoadVector(const int* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// |value - target|, written target - value so the load folds into the
// subtraction.
TINTSORT_AVX2 __m256i AbsDifference(const int* value, __m256i target) {
    return _mm256_abs_epi32(_mm256_sub_epi32(target, LoadVector(value)));
}

TINTSORT_AVX2 int SmallestLane(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));  // swap 64-bit halves of each 128
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));  // swap neighbouring lanes
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    return _mm256_cvtsi256_si32(v);
}

// The index of every neuron, read as a memory operand of the key's OR
// instead of a running vector that takes an addition per step.
struct alignas(32) NeuronIndexes {
    constexpr NeuronIndexes() {
        for (int i = 0; i < LaneNetwork::kMaxNeurons; ++i) values[i] = i;
    }
    int values[LaneNetwork::kMaxNeurons] = {};
};
constexpr NeuronIndexes kNeuronIndexes;

// value - weight x (value - target) / 2^18 in every lane, the division
// truncating toward zero as in MovedTowards: the quotient of the magnitude
// takes the sign of value - target (weights are never negative).
TINTSORT_AVX2 __m256i NeighbourMoved(__m256i value, __m256i weight, __m256i target) {
    const __m256i difference = _mm256_sub_epi32(value, target);
    const __m256i magnitude = _mm256_mullo_epi32(weight, _mm256_abs_epi32(difference));
    return _mm256_sub_epi32(value, _mm256_sign_epi32(_mm256_srli_epi32(magnitude, kNeighbourShift), difference));
}

}  // namespace

TINTSORT_AVX2 int LaneNetwork::FindWinner(const int* pixel) {
    const __m256i target[3] = {_mm256_set1_epi32(pixel[0]), _mm256_set1_epi32(pixel[1]), _mm256_set1_epi32(pixel[2])};
    // Locals, not members: the stores below could otherwise alias them and
    // force a reload every step.
    const int* red = Channel(0);
    const int* green = Channel(1);
    const int* blue = Channel(2);
    int* const biases = bias;
    int* const frequencies = frequency;
    const int n = count;
    // (bias >> 12) << 8 without a second shift: bias >> 4 with the low byte cleared.
    const __m256i biasMask = _mm256_set1_epi32(~((1 << kIndexBits) - 1));
    // (frequency >> 10) << 10 as a mask.
    const __m256i decayMask = _mm256_set1_epi32(~((1 << kFrequencyShift) - 1));
    __m256i nearest = _mm256_set1_epi32(0x7fffffff);
    __m256i biased = nearest;
    for (int i = 0; i < n; i += kLanes) {
        const __m256i distance = _mm256_add_epi32(_mm256_add_epi32(AbsDifference(red + i, target[0]), AbsDifference(green + i, target[1])),
                                                  AbsDifference(blue + i, target[2]));
        const __m256i key = _mm256_or_si256(_mm256_slli_epi32(distance, kIndexBits), LoadVector(kNeuronIndexes.values + i));
        nearest = _mm256_min_epi32(nearest, key);
        auto* b = reinterpret_cast<__m256i*>(biases + i);
        auto* f = reinterpret_cast<__m256i*>(frequencies + i);
        const __m256i oldBias = _mm256_load_si256(b);
        const __m256i biasPart = _mm256_and_si256(_mm256_srai_epi32(oldBias, kBiasShift - kIndexBits), biasMask);
        biased = _mm256_min_epi32(biased, _mm256_sub_epi32(key, biasPart));
        const __m256i oldFrequency = _mm256_load_si256(f);
        const __m256i decay = _mm256_and_si256(oldFrequency, decayMask);
        _mm256_store_si256(f, _mm256_sub_epi32(oldFrequency, _mm256_srai_epi32(decay, kFrequencyShift)));
        _mm256_store_si256(b, _mm256_add_epi32(oldBias, decay));
    }
    const int indexMask = (1 << kIndexBits) - 1;
    // The boost of the nearest neuron, as a whole-vector update: the next
    // pass then reads back what one vector store wrote.
    const int boosted = SmallestLane(nearest) & indexMask;
    const int base = boosted / kLanes * kLanes;
    const __m256i hit = _mm256_cmpeq_epi32(LoadVector(kNeuronIndexes.values), _mm256_set1_epi32(boosted - base));
    auto* b = reinterpret_cast<__m256i*>(biases + base);
    auto* f = reinterpret_cast<__m256i*>(frequencies + base);
    _mm256_store_si256(f, _mm256_add_epi32(_mm256_load_si256(f), _mm256_and_si256(hit, _mm256_set1_epi32(kWinnerFrequencyGain))));
    _mm256_store_si256(b, _mm256_sub_epi32(_mm256_load_si256(b), _mm256_and_si256(hit, _mm256_set1_epi32(kWinnerBiasCost))));
    return SmallestLane(biased) & indexMask;
}

TINTSORT_AVX2 void LaneNetwork::Pull(int index, const unsigned char* pixel) {
    // Whole vectors from the one holding index - reach to the one holding
    // index + reach; the margins take what lies outside the neurons.
    const int first = (index - reach + margin) / kLanes * kLanes - margin;
    const int last = index + reach;
    const __m256i target[3] = {_mm256_set1_epi32(pixel[0] << kColorShift), _mm256_set1_epi32(pixel[1] << kColorShift),
                               _mm256_set1_epi32(pixel[2] << kColorShift)};
    int* const rows[3] = {Channel(0), Channel(1), Channel(2)};
    const int* const weights = weightByOffset;
    for (int x = first; x <= last; x += kLanes) {
        // One weight load for the three channels.
        const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + (x - index)));
        for (int c = 0; c < 3; ++c) {
            auto* v = reinterpret_cast<__m256i*>(rows[c] + x);
            _mm256_store_si256(v, NeighbourMoved(_mm256_load_si256(v), weight, target[c]));
        }
    }
}

#endif
