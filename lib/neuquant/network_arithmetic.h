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
// The bias weighs neuronCount / 256 in the competition. A smaller network's
// neurons each win more samples, their frequencies and so their biases
// spread over more, and at full weight the bias would even out their wins
// over pixels however far apart.
constexpr int kBiasWeightNeurons = 256;

// What the bias takes off a neuron's distance in the competition:
// (bias >> kBiasShift) x neuronCount / 256, the division truncating toward
// zero; at 256 neurons the bias >> kBiasShift itself.
inline int WeightedBias(int bias, int neuronCount) {
    return (bias >> kBiasShift) * neuronCount / kBiasWeightNeurons;
}

// value - weight x (value - target) / divisor, the division truncating
// toward zero: one channel of a neuron moved towards a pixel value x 16.
inline int MovedTowards(int value, int weight, int divisor, int target) {
    return value - (weight * (value - target)) / divisor;
}

}  // namespace tintsort
