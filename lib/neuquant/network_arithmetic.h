// SPDX-License-Identifier: MIT
// Fixed-point scales of the network, shared by its plain and vector passes.
#pragma once

namespace tintsort {

// Pixel bytes meet neuron values scaled by 16.
constexpr int kColorShift = 4;
constexpr int kFrequencyShift = 10;  // frequency decays by 1/1024 per sample
constexpr int kBiasShift = 12;       // bias x 65536 against distances x 16
constexpr int kWinnerFrequencyGain = 64;
constexpr int kWinnerBiasCost = 65536;
constexpr int kRateDivisor = 1024;
constexpr int kNeighbourShift = 18;  // weight scale 256 x rate scale 1024
constexpr int kNeighbourDivisor = 1 << kNeighbourShift;

// value - weight x (value - target) / divisor, the division truncating
// toward zero: one channel of a neuron moved towards a pixel value x 16.
inline int MovedTowards(int value, int weight, int divisor, int target) {
    return value - (weight * (value - target)) / divisor;
}

}  // namespace tintsort
