// SPDX-License-Identifier: MIT
// The WebAssembly SIMD128 passes of LaneNetwork: the AVX2 passes' arithmetic
// in eight 16-bit lanes. Three operations have no single SIMD128 equal and
// are built from two or three: the blend (a bit select), the unsigned high
// multiply (widening multiplies, then the high halves) and the sign transfer
// (a sign mask).
#include "lane_network.h"

#if TINTSORT_HAVE_SIMD128
#include <wasm_simd128.h>

namespace tintsort {

namespace {

constexpr int kIndexMask = 0xFFFF;  // the low half of a key
constexpr int kSignShift = 15;      // a 16-bit lane's sign bit

v128_t Splat16(int value) { return wasm_i16x8_splat(static_cast<std::int16_t>(value)); }

// |value - target| of eight channel values.
v128_t AbsDifference(const std::int16_t* value, v128_t target) {
    return wasm_i16x8_abs(wasm_i16x8_sub(target, wasm_v128_load(value)));
}

// Per lane, the smallest value so far and the index of the first neuron
// with it: a later neuron takes the lane only when strictly smaller, as in
// the plain loop.
struct LaneMinimum {
    v128_t value;
    v128_t index;
};

void Track(LaneMinimum& best, v128_t indexes, v128_t values) {
    const v128_t smaller = wasm_i16x8_gt(best.value, values);
    best.value = wasm_i16x8_min(best.value, values);
    best.index = wasm_v128_bitselect(indexes, best.index, smaller);
}

// The first neuron with the smallest value of all lanes: the smallest key
// value x 65536 + index, each index paired with its value in one 32-bit lane.
int Winner(const LaneMinimum& best) {
    const v128_t low = wasm_i16x8_shuffle(best.index, best.value, 0, 8, 1, 9, 2, 10, 3, 11);
    const v128_t high = wasm_i16x8_shuffle(best.index, best.value, 4, 12, 5, 13, 6, 14, 7, 15);
    v128_t v = wasm_i32x4_min(low, high);
    v = wasm_i32x4_min(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
    v = wasm_i32x4_min(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2));
    return wasm_i32x4_extract_lane(v, 0) & kIndexMask;
}

// The index of every neuron for the competition and the boost.
struct alignas(16) NeuronIndexes {
    constexpr NeuronIndexes() {
        for (int i = 0; i < LaneNetwork::kMaxNeurons; ++i) index[i] = static_cast<std::int16_t>(i);
    }
    std::int16_t index[LaneNetwork::kMaxNeurons] = {};
};
constexpr NeuronIndexes kNeuronIndexes;

// The frequency arithmetic of frequency_lanes_avx2.h, lane for lane.
v128_t BiasTerm(v128_t credit) { return wasm_u16x8_shr(credit, LaneNetwork::kBiasTermShift); }
v128_t FrequencyDecay(v128_t credit, v128_t decayAddend) {
    return wasm_u16x8_shr(wasm_u16x8_avgr(credit, decayAddend), kFrequencyShift - 1);
}

// The high 16 bits of each unsigned 16 x 16-bit product.
v128_t MultiplyHigh(v128_t a, v128_t b) {
    return wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(a, b), wasm_u32x4_extmul_high_u16x8(a, b), 1, 3, 5, 7,
                              9, 11, 13, 15);
}

// -value where `negative` is all ones, value where it is 0.
v128_t WithSign(v128_t value, v128_t negative) { return wasm_i16x8_sub(wasm_v128_xor(value, negative), negative); }

// The AVX2 WeightedBiasTerm: the sign put back after the product.
v128_t WeightedBiasTerm(v128_t credit, v128_t whole, v128_t weight) {
    const v128_t term = wasm_i16x8_sub(BiasTerm(credit), whole);
    return WithSign(MultiplyHigh(wasm_i16x8_abs(term), weight), wasm_i16x8_shr(term, kSignShift));
}

// value - weight x (value - target) / 2^18, as the AVX2 NeighbourMoved: the
// quotient of the magnitude, given the sign of target - value. A zero
// difference has a zero quotient, so the mask of its sign suffices.
v128_t NeighbourMoved(v128_t value, v128_t low, v128_t high, v128_t target) {
    const v128_t difference = wasm_i16x8_sub(target, value);
    const v128_t magnitude = wasm_i16x8_abs(difference);
    const v128_t scaled = wasm_i16x8_add(wasm_i16x8_mul(high, magnitude), MultiplyHigh(low, magnitude));
    constexpr int kLowBitsShift = kNeighbourShift - 16;
    const v128_t quotient = wasm_u16x8_shr(scaled, kLowBitsShift);
    return wasm_i16x8_add(value, WithSign(quotient, wasm_i16x8_shr(difference, kSignShift)));
}

}  // namespace

template <bool kWeighted>
int LaneNetwork::Compete(const int* pixel) {
    v128_t target[3];
    for (int c = 0; c < 3; ++c) target[c] = Splat16(pixel[c]);
    const std::int16_t* red = Channel(0);
    const std::int16_t* green = Channel(1);
    const std::int16_t* blue = Channel(2);
    std::uint16_t* const credits = credit;
    const int n = count;
    const v128_t decayAddend = Splat16(creditOrigin - 1);
    const v128_t whole = Splat16(wholeTerm);
    const v128_t weight = Splat16(count << 8);
    LaneMinimum nearest{Splat16(kUnbeatenLaneValue), wasm_i16x8_splat(0)};
    LaneMinimum biased = nearest;
    for (int i = 0; i < n; i += kLanes) {
        // Saturating sums, as in the AVX2 pass.
        const v128_t distance = wasm_i16x8_add_sat(wasm_i16x8_add_sat(AbsDifference(red + i, target[0]), AbsDifference(green + i, target[1])),
                                                   AbsDifference(blue + i, target[2]));
        const v128_t indexes = wasm_v128_load(kNeuronIndexes.index + i);
        Track(nearest, indexes, distance);
        const v128_t heldCredit = wasm_v128_load(credits + i);
        const v128_t term = kWeighted ? WeightedBiasTerm(heldCredit, whole, weight) : BiasTerm(heldCredit);
        Track(biased, indexes, wasm_i16x8_add(distance, term));
        // The decay; the bias follows from the balance.
        wasm_v128_store(credits + i, wasm_i16x8_sub(heldCredit, FrequencyDecay(heldCredit, decayAddend)));
    }
    // The boost of the nearest neuron, as a whole-vector update.
    const int boosted = Winner(nearest);
    const int base = boosted / kLanes * kLanes;
    const v128_t hit = wasm_i16x8_eq(wasm_v128_load(kNeuronIndexes.index), Splat16(boosted - base));
    wasm_v128_store(credits + base, wasm_i16x8_add(wasm_v128_load(credits + base), wasm_v128_and(hit, Splat16(kWinnerFrequencyGain))));
    return Winner(biased);
}

void LaneNetwork::Pull(int index, const unsigned char* pixel) {
    // Whole vectors from the one holding index - reach to the one holding
    // index + reach; the margins take what lies outside the neurons.
    const int first = (index - reach + margin) / kLanes * kLanes - margin;
    const int last = index + reach;
    v128_t target[3];
    for (int c = 0; c < 3; ++c) target[c] = Splat16(pixel[c] << kColorShift);
    std::int16_t* const rows[3] = {Channel(0), Channel(1), Channel(2)};
    for (int x = first; x <= last; x += kLanes) {
        // One weight load for the three channels.
        const v128_t low = wasm_v128_load(lowWeight + (x - index));
        const v128_t high = wasm_v128_load(highWeight + (x - index));
        for (int c = 0; c < 3; ++c) {
            std::int16_t* v = rows[c] + x;
            wasm_v128_store(v, NeighbourMoved(wasm_v128_load(v), low, high, target[c]));
        }
    }
    if (last >= count) RestorePadding();
}

template int LaneNetwork::Compete<false>(const int* pixel);
template int LaneNetwork::Compete<true>(const int* pixel);

}  // namespace tintsort
#endif
