// SPDX-License-Identifier: MIT
// The competition of NeuralNet::FindWinner: both running argmins, and each
// neuron's frequency decay and bias gain.
#pragma once

#include <limits>

#include "network_arithmetic.h"

namespace tintsort {

// Where both running minimums start: every distance and biased distance of a
// neuron is below it.
constexpr int kUnbeatenDistance = std::numeric_limits<int>::max();

// The comparisons are strict, so among equal distances the lowest index stays.
struct Competitors {
    int distance = kUnbeatenDistance;
    int index = -1;
    int biasedDistance = kUnbeatenDistance;
    int biasedIndex = -1;
};

// Neurons 0 to count - 1 in order against a pixel already scaled by 16.
Competitors CompetePlain(const int (*neurons)[4], int* bias, int* frequency, int count, const int* pixel);

}  // namespace tintsort
