// The neuron colours of a NeuralNet in one array per channel, with its biases
// and frequencies, for its AVX2 passes: eight neurons fill one aligned vector
// of each without shuffling. The network loads its arrays into this copy
// before a pass and stores them back after it, so its public fields are
// correct whenever a call returns.
//
// The competition packs each neuron's index into the low byte of its
// distance x 256, so one signed minimum finds the smallest distance and,
// among equal ones, the lowest index: the strict less-than of the plain loop.
// That holds while distances stay far below 2^23; Load accepts only neuron
// values within the range that training keeps them in, 0 to 255 x 16.
//
// A move covers whole vectors around the winner, with a table of weights by
// signed offset: the learning rate at offset 0, the neighbourhood weights out
// to radius - 1, and zero beyond, which leaves those values as they are. The
// channel arrays have margins on both sides for the vectors that stick out.
#pragma once

#include <memory>

#include "network_arithmetic.h"
#include "simd_support.h"

#if TINTSORT_HAVE_AVX2

class LaneNetwork {
public:
    static constexpr int kLanes = 8;
    // The index must fit the low byte of a key.
    static constexpr int kMaxNeurons = 256;

    // `neuronCount` must be a multiple of kLanes from kLanes to kMaxNeurons;
    // neighbourhoods reach at most neuronCount / 8 neurons to either side.
    explicit LaneNetwork(int neuronCount);

    // False, leaving the copy unusable, when a colour value lies outside the
    // range training keeps it in.
    bool Load(const int (*neurons)[4], const int* bias, const int* frequency);
    void Store(int (*neurons)[4], int* bias, int* frequency) const;

    // NeuralNet::FindWinner for a pixel already scaled by 16.
    TINTSORT_AVX2 int FindWinner(const int* pixel);

    // The weights of NeuralNet::PullNeuron and PullNeighbours for a learning
    // rate and a radius in neurons.
    void SetWeights(int rate, const int* neighbourWeights, int radius);
    // PullNeuron and, for a radius above 0, PullNeighbours.
    TINTSORT_AVX2 void Pull(int index, const unsigned char* pixel);

private:
    int* Channel(int c) const { return channels + c * stride; }

    int count;
    int margin;  // neurons before and after each channel
    int stride;  // margin + count + margin
    std::unique_ptr<int[]> storage;
    int* channels;  // in storage, aligned to a whole vector
    int* bias;
    int* frequency;
    int reach = 0;  // neurons moved on either side of the winner
    std::unique_ptr<int[]> weightStorage;
    int* weightByOffset;  // weightByOffset[d] for d from -margin to margin
};

#endif
