#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <cstdint>

namespace {

constexpr int kVectorBytes = 32;

// Rounds an int pointer into `storage` up to a whole vector.
int* AlignedInts(int* storage) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    const auto misaligned = address % kVectorBytes;
    return misaligned == 0 ? storage : storage + (kVectorBytes - misaligned) / sizeof(int);
}

}  // namespace

LaneNetwork::LaneNetwork(int neuronCount)
    : count(neuronCount),
      // A move around the first or last neuron reaches radius - 1 neurons
      // out, and its vectors start up to kLanes - 1 neurons earlier.
      margin((neuronCount / 8 + 2 * kLanes - 1) / kLanes * kLanes),
      stride(count + 2 * margin),
      channelStorage(new int[static_cast<std::size_t>(3 * stride + kLanes)]()),
      channels(AlignedInts(channelStorage.get()) + margin),
      weightStorage(new int[static_cast<std::size_t>(2 * margin + 1)]()),
      weightByOffset(weightStorage.get() + margin) {}

void LaneNetwork::Load(const int (*neurons)[4]) {
    for (int c = 0; c < 3; ++c) {
        int* values = Channel(c);
        for (int i = 0; i < count; ++i) values[i] = neurons[i][c];
    }
}

void LaneNetwork::Store(int (*neurons)[4]) const {
    for (int c = 0; c < 3; ++c) {
        const int* values = Channel(c);
        for (int i = 0; i < count; ++i) neurons[i][c] = values[i];
    }
}

void LaneNetwork::SetNeighbourWeights(const int* weights, int neighbourRadius) {
    radius = neighbourRadius;
    for (int d = 0; d <= margin; ++d) {
        // Offset 0 is the winner, which PullNeuron moves instead.
        const int w = d > 0 && d < radius ? weights[d] : 0;
        weightByOffset[d] = w;
        weightByOffset[-d] = w;
    }
}

void LaneNetwork::PullNeuron(int rate, int index, const unsigned char* pixel) {
    for (int c = 0; c < 3; ++c) {
        int& value = Channel(c)[index];
        value = MovedTowards(value, rate, kRateDivisor, pixel[c] << kColorShift);
    }
}

#endif
