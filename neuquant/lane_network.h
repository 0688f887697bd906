// The neuron colours of a NeuralNet in one 16-bit array per channel, with its
// frequencies, for its AVX2 passes: sixteen neurons fill one aligned vector of
// each channel without shuffling. The network loads its arrays into this copy
// before a pass and stores them back after it, so its public fields are
// correct whenever a call returns.
//
// Training keeps bias + 1024 x frequency the same for every neuron (a decay
// moves 1024 x its amount from one to the other, a win 65536 = 1024 x 64), so
// the copy holds frequencies only and derives each bias from that balance.
// Load accepts only states that keep it, and the ranges training keeps:
// colour values 0 to 255 x 16 and frequencies 0 to kMaxFrequency. Then every
// distance and every biased distance fits a signed 16-bit lane, and a key of
// distance x 65536 + index orders by distance and, among equal ones, by the
// lowest index: the strict less-than of the plain loop in one signed minimum.
//
// A move covers whole vectors of sixteen neurons around the winner, in 16-bit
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
#include "simd_support.h"

#if TINTSORT_HAVE_AVX2

class LaneNetwork {
public:
    // Neurons per vector of 16-bit lanes; the frequencies take two vectors
    // of kHalfLanes 32-bit lanes each.
    static constexpr int kLanes = 16;
    static constexpr int kHalfLanes = 8;
    // The size of the index tables of the competition: a palette's 256.
    static constexpr int kMaxNeurons = 256;
    // Below 65536 a frequency gains at most 64 in a sample; from 65536 on
    // its decay of at least 64 cancels the gain.
    static constexpr int kMaxFrequency = 65536 + kWinnerFrequencyGain - 1;
    // The balance over 1024 is 65536 / neuronCount after Init.
    static constexpr int kMaxBalance = 65536;

    // `neuronCount` must be a multiple of kLanes from kLanes to kMaxNeurons.
    explicit LaneNetwork(int neuronCount);

    // False, leaving the copy unusable, when the state lies outside what
    // training keeps (see above).
    bool Load(const int (*neurons)[4], const int* bias, const int* frequency);
    void Store(int (*neurons)[4], int* bias, int* frequency) const;

    // NeuralNet::FindWinner for a pixel already scaled by 16.
    TINTSORT_AVX2 int FindWinner(const int* pixel);

    // The weights of NeuralNet::PullNeuron and PullNeighbours for a learning
    // rate (at most the starting 1024, so a weight's high half stays at most
    // 4) and a radius in neurons.
    void SetWeights(int rate, const int* neighbourWeights, int radius);
    // PullNeuron and, for a radius above 0, PullNeighbours.
    TINTSORT_AVX2 void Pull(int index, const unsigned char* pixel);

private:
    std::int16_t* Channel(int c) const { return channels + c * stride; }

    int count;
    int margin;  // neurons before and after each channel
    int stride;  // margin + count + margin
    std::unique_ptr<std::int16_t[]> channelStorage;
    std::int16_t* channels;  // in channelStorage, aligned to a whole vector
    std::unique_ptr<int[]> frequencyStorage;
    int* frequency;  // in frequencyStorage, aligned to a whole vector
    int balance = 0;  // bias / 1024 + frequency, the same for every neuron
    int reach = 0;    // neurons moved on either side of the winner
    std::unique_ptr<std::uint16_t[]> weightStorage;
    // lowWeight[d] and highWeight[d] for d from -margin to margin.
    std::uint16_t* lowWeight;
    std::uint16_t* highWeight;
};

#endif
