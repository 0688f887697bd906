// The neuron colours of a NeuralNet in one array per channel, for its AVX2
// passes: eight neurons fill one vector of each channel without shuffling.
// The network loads its rows into this copy before a pass and stores them
// back after it, so its public rows are correct whenever a call returns.
//
// Each channel array has kLanes-aligned margins on both sides, wider than the
// largest neighbourhood, so that a move can cover whole vectors around any
// winner; a table of weights by signed offset from the winner, zero outside
// the radius and at the winner itself, leaves every other value unchanged.
#pragma once

#include <memory>

#include "competition.h"
#include "simd_support.h"

#if TINTSORT_HAVE_AVX2

class LaneNetwork {
public:
    static constexpr int kLanes = 8;

    // `neuronCount` must be a positive multiple of kLanes; neighbourhoods
    // hold at most neuronCount / 8 neurons on either side.
    explicit LaneNetwork(int neuronCount);

    void Load(const int (*neurons)[4]);
    void Store(int (*neurons)[4]) const;

    // CompetePlain's results and updates for all neurons.
    TINTSORT_AVX2 Competitors Compete(int* bias, int* frequency, const int* pixel) const;

    // The weights of NeuralNet::PullNeighbours for a radius in neurons.
    void SetNeighbourWeights(const int* weights, int radius);
    void PullNeuron(int rate, int index, const unsigned char* pixel);
    // NeuralNet::PullNeighbours with the weights last set.
    TINTSORT_AVX2 void PullNeighbours(int index, const unsigned char* pixel);

private:
    int* Channel(int c) const { return channels + c * stride; }

    int count;
    int margin;  // neurons before and after each channel
    int stride;  // margin + count + margin
    std::unique_ptr<int[]> channelStorage;
    int* channels;  // channelStorage aligned to a whole vector
    int radius = 0;
    std::unique_ptr<int[]> weightStorage;
    int* weightByOffset;  // weightByOffset[d] for d from -margin to margin
};

#endif
