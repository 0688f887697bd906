// SPDX-License-Identifier: MIT
// The neuron colours and frequencies of a NeuralNet in 16-bit lanes, one
// array per channel, for the lanes' training pass (AVX2, or WebAssembly
// SIMD128 in a build for it): loaded once, trained in the lanes, stored
// back. Frequencies are held as credits over the least frequency training
// keeps, and Load takes only the states whose every distance fits a lane;
// a network that is no whole number of vectors is padded with neurons that
// never win. docs/network-lanes.md gives the arithmetic and each limit's
// reason.
#pragma once

#include <cstdint>
#include <memory>

#include "network_arithmetic.h"
#include "cpu/simd_support.h"

// The passes are lane_network_avx2.cpp or lane_network_simd128.cpp, whichever
// this build compiles: the one choice of the lanes' instruction set, which
// TINTSORT_LANES_VERSION gives a kernel table as its entry.
#if TINTSORT_HAVE_SIMD128
#define TINTSORT_HAVE_LANES 1
#define TINTSORT_LANES_TARGET
#define TINTSORT_LANES_VERSION(function) TINTSORT_SIMD128_VERSION(function)
#elif TINTSORT_HAVE_AVX2
#define TINTSORT_HAVE_LANES 1
#define TINTSORT_LANES_TARGET TINTSORT_AVX2
#define TINTSORT_LANES_VERSION(function) TINTSORT_AVX2_VERSION(function)
#else
#define TINTSORT_HAVE_LANES 0
#define TINTSORT_LANES_VERSION(function)
#endif

namespace tintsort {

#if TINTSORT_HAVE_LANES

class LaneNetwork {
public:
    // Neurons per vector of 16-bit lanes: 256 bits or 128.
    static constexpr int kLanes = TINTSORT_HAVE_SIMD128 ? 8 : 16;
    // The size of the index table of the competition: a palette's 256.
    static constexpr int kMaxNeurons = 256;
    // The ranges training keeps (docs/network-lanes.md): no frequency passes
    // kMaxFrequency; none falls below the lower of the balance and
    // kDecayFloor, below which frequencies no longer decay; the bias term is
    // the credit shifted by kBiasTermShift, less a whole part the same for
    // every neuron; from kMinBalance to kMaxBalance, Init's 65536 / N for
    // every N, every credit fits 16 bits.
    static constexpr int kMaxFrequency = 65536 + kWinnerFrequencyGain - 1;
    static constexpr int kDecayFloor = (1 << kFrequencyShift) - 1;
    static constexpr int kBiasTermShift = kBiasShift - kFrequencyShift;
    static constexpr int kCreditRounding = (1 << kBiasTermShift) - 1;
    static constexpr int kMaxBalance = 65536;
    static constexpr int kMinBalance = kMaxFrequency + kCreditRounding - 0xFFFF;
    // Where each lane's minimum starts: no distance or biased distance
    // reaches 2^15, so every lane sees a smaller value.
    static constexpr std::int16_t kUnbeatenLaneValue = 0x7fff;
    // Every channel of a padding neuron: each channel's distance from a
    // pixel then saturates the sum of the three at kUnbeatenLaneValue.
    static constexpr std::int16_t kPaddingValue = -20000;

    // Whether the lanes hold a network of `neuronCount` neurons: 1 to
    // kMaxNeurons.
    static bool Holds(int neuronCount) { return neuronCount >= 1 && neuronCount <= kMaxNeurons; }
    // The frequency a credit of 0 stands for at `balance`: the least the
    // credits hold, less kCreditRounding, and less a multiple of 1 <<
    // kBiasTermShift, so the shifted credit is the bias term plus a whole
    // part. Decay leaves a credit of 0 at 0.
    static int CreditOrigin(int balance);
    // For a `neuronCount` the lanes hold.
    explicit LaneNetwork(int neuronCount);

    // False, leaving the copy unusable, when the state lies outside what
    // training keeps.
    bool Load(const int (*neurons)[4], const int* bias, const int* frequency);
    void Store(int (*neurons)[4], int* bias, int* frequency) const;

    // NeuralNet::FindWinner for a pixel already scaled by 16.
    TINTSORT_LANES_TARGET int FindWinner(const int* pixel) {
        return count == kBiasWeightNeurons ? Compete<false>(pixel) : Compete<true>(pixel);
    }

    // The weights of NeuralNet::PullNeuron and PullNeighbours for a learning
    // rate (at most the starting 1024, so a weight's high half stays at most
    // 4) and a radius in neurons.
    void SetWeights(int rate, const int* neighbourWeights, int radius);
    // PullNeuron and, for a radius above 0, PullNeighbours.
    TINTSORT_LANES_TARGET void Pull(int index, const unsigned char* pixel);

private:
    std::int16_t* Channel(int c) const { return channels + c * stride; }

    // FindWinner, the bias weighed by count / 256 when kWeighted; at 256
    // neurons the weight is 1 and the plain shift of the credit the term.
    template <bool kWeighted>
    TINTSORT_LANES_TARGET int Compete(const int* pixel);
    // Padding neurons from `count` to the end of the last vector take the
    // moves that reach past the last neuron: put them back.
    void RestorePadding();

    int count;
    int vectorCount;  // count rounded up to whole vectors: the padded neurons
    int margin;       // neurons before and after each channel
    int stride;       // margin + vectorCount + margin
    std::unique_ptr<std::int16_t[]> channelStorage;
    std::int16_t* channels;  // in channelStorage, aligned to a whole vector
    std::unique_ptr<std::uint16_t[]> creditStorage;
    std::uint16_t* credit;  // in creditStorage, aligned to a whole vector
    int balance = 0;        // bias / 1024 + frequency, the same for every neuron
    int creditOrigin = 0;   // CreditOrigin(balance): frequency = credit + creditOrigin
    // The whole part of every neuron's shifted credit: (balance -
    // kCreditRounding - creditOrigin) >> kBiasTermShift.
    int wholeTerm = 0;
    int reach = 0;          // neurons moved on either side of the winner
    std::unique_ptr<std::uint16_t[]> weightStorage;
    // lowWeight[d] and highWeight[d] for d from -margin to margin.
    std::uint16_t* lowWeight;
    std::uint16_t* highWeight;
};

#endif

}  // namespace tintsort
