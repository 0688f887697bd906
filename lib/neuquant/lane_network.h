// SPDX-License-Identifier: MIT
// The neuron colours of a NeuralNet in one 16-bit array per channel, with its
// frequencies, for its vector passes: sixteen neurons (AVX2) or eight
// (WebAssembly SIMD128) fill one aligned vector of each channel without
// shuffling. The network loads its arrays into this copy
// before a pass and stores them back after it, so its public fields are
// correct whenever a call returns.
//
// Training keeps bias + 1024 x frequency the same for every neuron (a decay
// moves 1024 x its amount from one to the other, a win 65536 = 1024 x 64), so
// the copy holds frequencies only and derives each bias from that balance.
// A frequency never falls below a balance of at most kMaxBalance nor rises
// past kMaxFrequency, so each is held in a 16-bit lane as its credit,
// frequency - balance + kCreditRounding (see frequency_lanes.h). Load accepts
// only states that keep the balance, with the ranges training keeps: colour
// values 0 to 255 x 16, a balance from kMinBalance to kMaxBalance and
// frequencies from the balance to kMaxFrequency. Then every distance and
// every biased distance fits a signed 16-bit lane, and the competition keeps
// in each lane the smallest of its neurons' values with the first index to
// reach it: the strict less-than of the plain loop.
//
// A move covers whole vectors of neurons around the winner, in 16-bit
// lanes, with a table of weights by signed offset: the learning rate at offset
// 0, the neighbourhood weights out to radius - 1, and zero beyond, which
// leaves those values as they are. A weight (at most 2^18) is held as its low
// and high 16 bits, so weight x |value - target| / 2^18 comes exactly from
// two 16-bit products (see NeighbourMoved). The channel arrays have margins
// on both sides for the vectors that stick out.
#pragma once

#include <cstdint>
#include <memory>

#include "network_arithmetic.h"
#include "cpu/simd_support.h"

// The lanes run as AVX2 (lane_network_avx2.cpp) or as WebAssembly SIMD128
// (lane_network_simd128.cpp), whichever this build compiles.
#if TINTSORT_HAVE_SIMD128
#define TINTSORT_HAVE_LANES 1
#define TINTSORT_LANES_TARGET
#elif TINTSORT_HAVE_AVX2
#define TINTSORT_HAVE_LANES 1
#define TINTSORT_LANES_TARGET TINTSORT_AVX2
#else
#define TINTSORT_HAVE_LANES 0
#endif

namespace tintsort {

#if TINTSORT_HAVE_LANES

class LaneNetwork {
public:
    // Neurons per vector of 16-bit lanes: 256 or 128 bits.
    static constexpr int kLanes = TINTSORT_HAVE_SIMD128 ? 8 : 16;
    // The size of the index table of the competition: a palette's 256.
    static constexpr int kMaxNeurons = 256;
    // Below 65536 a frequency gains at most 64 in a sample; from 65536 on
    // its decay of at least 64 cancels the gain.
    static constexpr int kMaxFrequency = 65536 + kWinnerFrequencyGain - 1;
    // The bias term of a biased distance, -(bias >> kBiasShift), is the
    // frequency's excess over the balance shifted down this far, rounded up...
    static constexpr int kBiasTermShift = kBiasShift - kFrequencyShift;
    // ...which a plain shift of the excess plus this much gives.
    static constexpr int kCreditRounding = (1 << kBiasTermShift) - 1;
    // The balance is 65536 / neuronCount after Init: 256 for a palette,
    // above this limit for 64 neurons or fewer, which train in the plain
    // loops. Frequencies decay only from 1024 on, and then to no less than
    // 1023, so none falls below a balance under 1024 once at or above it...
    static constexpr int kMaxBalance = (1 << kFrequencyShift) - 1;
    // ...and from this balance on a credit up to kMaxFrequency - balance +
    // kCreditRounding fits 16 bits.
    static constexpr int kMinBalance = kMaxFrequency + kCreditRounding - 0xFFFF;

    // `neuronCount` must be a multiple of kLanes from kLanes to kMaxNeurons.
    explicit LaneNetwork(int neuronCount);

    // False, leaving the copy unusable, when the state lies outside what
    // training keeps (see above).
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
