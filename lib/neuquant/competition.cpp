// SPDX-License-Identifier: MIT
#include "competition.h"

#include <cstdlib>

namespace tintsort {

// Finds in one pass the nearest neuron and the nearest after bias, decaying every frequency on the
// way; unlike LaneNetwork::Compete it leaves the nearest neuron's boost undone. A count of 0
// returns both indexes as -1.
Competitors CompetePlain(const int (*neurons)[4], int* bias, int* frequency, int count, const int* pixel) {
    Competitors best;
    for (int i = 0; i < count; ++i) {
        const int* n = neurons[i];
        const int distance = std::abs(n[0] - pixel[0]) + std::abs(n[1] - pixel[1]) + std::abs(n[2] - pixel[2]);
        if (distance < best.distance) {
            best.distance = distance;
            best.index = i;
        }
        // The bias as it was before this sample.
        const int biasedDistance = distance - WeightedBias(bias[i], count);
        if (biasedDistance < best.biasedDistance) {
            best.biasedDistance = biasedDistance;
            best.biasedIndex = i;
        }
        // What the frequency loses returns to the bias scaled up, so bias + (frequency <<
        // kFrequencyShift) stays constant; a frequency below 1 << kFrequencyShift no longer
        // decays.
        const int decay = frequency[i] >> kFrequencyShift;
        frequency[i] -= decay;
        bias[i] += decay << kFrequencyShift;
    }
    return best;
}

}  // namespace tintsort
