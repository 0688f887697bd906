#include "lane_network.h"

#if TINTSORT_HAVE_AVX2
#include <algorithm>
#include <cstdint>

namespace {

constexpr int kVectorBytes = 32;
constexpr int kMaxValue = 255 << kColorShift;
// A rate over kRateDivisor is the same fraction as rate x 256 over
// kNeighbourDivisor, so the winner moves in the same pass as its neighbours.
constexpr int kRateToNeighbourScale = kNeighbourDivisor / kRateDivisor;

// Rounds an int pointer into `storage` up to a whole vector.
int* AlignedInts(int* storage) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    const auto misaligned = address % kVectorBytes;
    return misaligned == 0 ? storage : storage + (kVectorBytes - misaligned) / sizeof(int);
}

}  // namespace

LaneNetwork::LaneNetwork(int neuronCount)
    : count(neuronCount),
      // A move reaches neuronCount / 8 - 1 neurons past the first or last
      // neuron, and its vectors start up to kLanes - 1 neurons earlier.
      margin((neuronCount / 8 + 2 * kLanes - 1) / kLanes * kLanes),
      stride(count + 2 * margin),
      // Three channels with margins, then bias and frequency, all whole
      // vectors, after up to kLanes - 1 ints of alignment.
      storage(new int[static_cast<std::size_t>(3 * stride + 2 * count + kLanes)]()),
      channels(AlignedInts(storage.get()) + margin),
      bias(Channel(3) - margin),
      frequency(bias + count),
      weightStorage(new int[static_cast<std::size_t>(2 * margin + 1)]()),
      weightByOffset(weightStorage.get() + margin) {}

bool LaneNetwork::Load(const int (*neurons)[4], const int* sourceBias, const int* sourceFrequency) {
    for (int c = 0; c < 3; ++c) {
        int* values = Channel(c);
        for (int i = 0; i < count; ++i) {
            const int v = neurons[i][c];
            if (v < 0 || v > kMaxValue) return false;
            values[i] = v;
        }
    }
    std::copy(sourceBias, sourceBias + count, bias);
    std::copy(sourceFrequency, sourceFrequency + count, frequency);
    return true;
}

void LaneNetwork::Store(int (*neurons)[4], int* targetBias, int* targetFrequency) const {
    for (int c = 0; c < 3; ++c) {
        const int* values = Channel(c);
        for (int i = 0; i < count; ++i) neurons[i][c] = values[i];
    }
    std::copy(bias, bias + count, targetBias);
    std::copy(frequency, frequency + count, targetFrequency);
}

void LaneNetwork::SetWeights(int rate, const int* neighbourWeights, int radius) {
    reach = radius > 0 ? radius - 1 : 0;
    weightByOffset[0] = rate * kRateToNeighbourScale;
    for (int d = 1; d <= margin; ++d) {
        const int w = d <= reach ? neighbourWeights[d] : 0;
        weightByOffset[d] = w;
        weightByOffset[-d] = w;
    }
}

#endif
