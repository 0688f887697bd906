// SPDX-License-Identifier: MIT
#include "lane_network.h"

#if TINTSORT_HAVE_LANES
#include <cstdlib>

namespace tintsort {

namespace {

constexpr int kVectorBytes = 32;
constexpr int kMaxValue = 255 << kColorShift;
// A frequency unit is worth this much bias.
constexpr int kBiasPerFrequency = kWinnerBiasCost / kWinnerFrequencyGain;
// A rate over kRateDivisor is the same fraction as rate x 256 over
// kNeighbourDivisor, so the winner moves in the same pass as its neighbours.
constexpr int kRateToNeighbourScale = kNeighbourDivisor / kRateDivisor;

// Rounds a pointer into `storage` up to a whole vector.
template <typename T>
T* AlignedTo(T* storage) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    const auto misaligned = address % kVectorBytes;
    return misaligned == 0 ? storage : storage + (kVectorBytes - misaligned) / sizeof(T);
}

// Room for `count` values after rounding the start up to a whole vector.
template <typename T>
std::unique_ptr<T[]> NewAlignable(int count) {
    return std::unique_ptr<T[]>(new T[static_cast<std::size_t>(count) + kVectorBytes / sizeof(T)]());
}

}  // namespace

int LaneNetwork::CreditOrigin(int balance) {
    // The least frequency: the balance, or the floor of decay below it.
    const int least = balance < kDecayFloor ? balance : kDecayFloor;
    const int step = 1 << kBiasTermShift;
    const int excess = balance - kCreditRounding - least;
    return balance - kCreditRounding - (excess > 0 ? (excess + step - 1) / step * step : 0);
}

LaneNetwork::LaneNetwork(int neuronCount)
    : count(neuronCount),
      vectorCount((neuronCount + kLanes - 1) / kLanes * kLanes),
      // A move reaches neuronCount / 8 - 1 neurons past the first or last
      // neuron, and its vectors start up to kLanes - 1 neurons earlier.
      margin((neuronCount / 8 - 1 + kLanes - 1 + kLanes - 1) / kLanes * kLanes),
      stride(vectorCount + 2 * margin),
      channelStorage(NewAlignable<std::int16_t>(3 * stride)),
      channels(AlignedTo(channelStorage.get()) + margin),
      creditStorage(NewAlignable<std::uint16_t>(vectorCount)),
      credit(AlignedTo(creditStorage.get())),
      weightStorage(new std::uint16_t[static_cast<std::size_t>(2 * (2 * margin + 1))]()),
      lowWeight(weightStorage.get() + margin),
      highWeight(lowWeight + 2 * margin + 1) {}

bool LaneNetwork::Load(const int (*neurons)[4], const int* sourceBias, const int* sourceFrequency) {
    if (sourceBias[0] % kBiasPerFrequency != 0) return false;
    const long long shared = sourceBias[0] / kBiasPerFrequency + static_cast<long long>(sourceFrequency[0]);
    if (shared < kMinBalance || shared > kMaxBalance) return false;
    balance = static_cast<int>(shared);
    creditOrigin = CreditOrigin(balance);
    wholeTerm = (balance - kCreditRounding - creditOrigin) >> kBiasTermShift;
    const int least = balance < kDecayFloor ? balance : kDecayFloor;
    for (int i = 0; i < count; ++i) {
        const int f = sourceFrequency[i];
        if (f < least || f > kMaxFrequency || sourceBias[i] != kBiasPerFrequency * (balance - f)) return false;
        credit[i] = static_cast<std::uint16_t>(f - creditOrigin);
        for (int c = 0; c < 3; ++c) {
            const int v = neurons[i][c];
            if (v < 0 || v > kMaxValue) return false;
            Channel(c)[i] = static_cast<std::int16_t>(v);
        }
    }
    // A credit of 0 stays 0 and adds no bias term.
    for (int i = count; i < vectorCount; ++i) credit[i] = 0;
    RestorePadding();
    return true;
}

void LaneNetwork::Store(int (*neurons)[4], int* targetBias, int* targetFrequency) const {
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) neurons[i][c] = Channel(c)[i];
        targetFrequency[i] = credit[i] + creditOrigin;
        targetBias[i] = kBiasPerFrequency * (balance - targetFrequency[i]);
    }
}

void LaneNetwork::RestorePadding() {
    for (int c = 0; c < 3; ++c) {
        for (int i = count; i < vectorCount; ++i) Channel(c)[i] = kPaddingValue;
    }
}

void LaneNetwork::SetWeights(int rate, const int* neighbourWeights, int radius) {
    reach = radius > 0 ? radius - 1 : 0;
    for (int d = -margin; d <= margin; ++d) {
        const int w = d == 0 ? rate * kRateToNeighbourScale : std::abs(d) <= reach ? neighbourWeights[std::abs(d)] : 0;
        lowWeight[d] = static_cast<std::uint16_t>(w & 0xFFFF);
        highWeight[d] = static_cast<std::uint16_t>(w >> 16);
    }
}

}  // namespace tintsort
#endif
