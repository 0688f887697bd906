// SPDX-License-Identifier: MIT
// The neuron colours and frequencies of a NeuralNet in 16-bit lanes, one
// array per channel, for the lanes' training pass (AVX2, or WebAssembly
// SIMD128 in a build for it): loaded once, trained in the lanes, stored
// back. Frequencies are held as credits over the balance that training
// keeps, and Load takes only the states whose every distance fits a lane;
// docs/network-lanes.md gives the arithmetic and each limit's reason.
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
    // kMaxFrequency; the bias term is the credit shifted by kBiasTermShift;
    // no frequency falls below a balance up to kMaxBalance, and from
    // kMinBalance on every credit fits 16 bits.
    static constexpr int kMaxFrequency = 65536 + kWinnerFrequencyGain - 1;
    static constexpr int kBiasTermShift = kBiasShift - kFrequencyShift;
    static constexpr int kCreditRounding = (1 << kBiasTermShift) - 1;
    static constexpr int kMaxBalance = (1 << kFrequencyShift) - 1;
    static constexpr int kMinBalance = kMaxFrequency + kCreditRounding - 0xFFFF;
    // Where each lane's minimum starts: no distance or biased distance
    // reaches 2^15, so every lane sees a smaller value.
    static constexpr std::int16_t kUnbeatenLaneValue = 0x7fff;

    // Whether the lanes hold a network of `neuronCount` neurons: a multiple
    // of kLanes from kLanes to kMaxNeurons.
    static bool Holds(int neuronCount) {
        return neuronCount % kLanes == 0 && neuronCount >= kLanes && neuronCount <= kMaxNeurons;
    }
    // For a `neuronCount` the lanes hold.
    explicit LaneNetwork(int neuronCount);

    // False, leaving the copy unusable, when the state lies outside what
    // training keeps.
    bool Load(const int (*neurons)[4], const int* bias, const int* frequency);
    void Store(int (*neurons)[4], int* bias, int* frequency) const;

    // NeuralNet::FindWinner for a pixel already scaled by 16.
    TINTSORT_LANES_TARGET int FindWinner(const int* pixel);

    // The weights of NeuralNet::PullNeuron and PullNeighbours for a learning
    // rate (at most the starting 1024, so a weight's high half stays at most
    // 4) and a radius in neurons.
    void SetWeights(int rate, const int* neighbourWeights, int radius);
    // PullNeuron and, for a radius above 0, PullNeighbours.
    TINTSORT_LANES_TARGET void Pull(int index, const unsigned char* pixel);

private:
    std::int16_t* Channel(int c) const { return channels + c * stride; }

    int count;
    int margin;  // neurons before and after each channel
    int stride;  // margin + count + margin
    std::unique_ptr<std::int16_t[]> channelStorage;
    std::int16_t* channels;  // in channelStorage, aligned to a whole vector
    std::unique_ptr<std::uint16_t[]> creditStorage;
    std::uint16_t* credit;  // in creditStorage, aligned to a whole vector
    int balance = 0;        // bias / 1024 + frequency, the same for every neuron
    int reach = 0;          // neurons moved on either side of the winner
    std::unique_ptr<std::uint16_t[]> weightStorage;
    // lowWeight[d] and highWeight[d] for d from -margin to margin.
    std::uint16_t* lowWeight;
    std::uint16_t* highWeight;
};

#endif

}  // namespace tintsort
