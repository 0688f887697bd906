// SPDX-License-Identifier: MIT
// Kohonen self-organising network of colour neurons, trained in one strided
// pass over the picture with integer fixed-point arithmetic:
//   neuron colours  pixel bytes x 16 while training
//   frequency       x 65536, starts at 65536 / neuronCount
//   bias            x 65536, starts at 0
// For each sampled pixel the frequency-biased competition picks the winner,
// which moves towards the pixel with its neighbours in the neuron sequence;
// learning rate and neighbourhood radius shrink at 100 fixed points.
#pragma once

#include "progress.h"

namespace tintsort {

class NeuralNet {
public:
    // How FindWinner runs its pass over the neurons; both give the same
    // integers.
    enum class Competition { kPlain, kAvx2, kSimd128 };
    // The vector competition this build and CPU run (at most one does), or
    // kPlain.
    static Competition FastestCompetition();

    // A competition this build or CPU cannot run falls back to kPlain.
    explicit NeuralNet(int neuronCount, Competition competition = FastestCompetition());
    ~NeuralNet();
    NeuralNet(const NeuralNet&) = delete;
    NeuralNet& operator=(const NeuralNet&) = delete;

    // Attaches `sampleLength` bytes of three-byte pixels and sets the starting
    // state: a grey ramp, equal frequencies, zero bias.
    void Init(const unsigned char* sample, int sampleLength, int sampleFactor);
    // TrainLoop, then neuron colours back to bytes and the fourth value to the
    // neuron's index.
    void Train();
    void TrainLoop();
    // Competition for one pixel: boosts the nearest neuron, returns the one to
    // move (the nearest after the bias).
    int FindWinner(const unsigned char* pixel);
    void PullNeuron(int rate, int index, const unsigned char* pixel);
    void PullNeighbours(int radius, int index, const unsigned char* pixel);
    // Four bytes per neuron: its three colour bytes and 0.
    void ReadColorMap(unsigned char* out) const;
    // Weight by distance k < radius from the winner, for the given rate.
    void FillNeighbourWeights(int radius, int rate);

    int (*neurons)[4];  // owned
    int neuronCount;
    const unsigned char* sample = nullptr;
    int sampleLength = 0;
    int sampleFactor = 0;
    int* bias;              // owned
    int* frequency;         // owned
    int* neighbourWeights;  // owned, neuronCount / 8 entries
    // Told at every schedule point; training stops there once it asks to.
    Progress* progress = nullptr;

private:
    // Whether this network runs its passes in a LaneNetwork.
    bool UsesLanes() const;

    [[maybe_unused]] Competition competition;  // read only where the lanes are compiled
};

// Byte step between consecutive samples: three times a prime that does not
// divide the sample length, so the pass visits every pixel once.
int SampleStep(int sampleLength);

}  // namespace tintsort
