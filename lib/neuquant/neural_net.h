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

#include <cstdint>

#include "cpu/kernel_table.h"
#include "lane_network.h"
#include "progress.h"

namespace tintsort {

class NeuralNet {
public:
    explicit NeuralNet(int neuronCount);
    ~NeuralNet();
    NeuralNet(const NeuralNet&) = delete;
    NeuralNet& operator=(const NeuralNet&) = delete;

    // Attaches `sampleLength` bytes of three-byte pixels and sets the starting
    // state: a grey ramp, equal frequencies, zero bias.
    void Init(const unsigned char* sample, int sampleLength, int sampleFactor);
    // TrainLoop, then neuron colours back to bytes and the fourth value to the
    // neuron's index: the finished palette.
    void Train();
    // The sampling pass alone, in the first usable of kTrainingPasses; the
    // neuron colours stay scaled by 16.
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
};

// TrainLoop's sampling pass over a network set up by Init; every version
// leaves the same neurons, biases and frequencies.
using TrainingPass = void(NeuralNet& net);
void TrainingPassPlain(NeuralNet& net);
#if TINTSORT_HAVE_LANES
// In a LaneNetwork, AVX2 or SIMD128 as this build has them; a network the
// lanes cannot hold trains in the plain pass.
void TrainingPassLanes(NeuralNet& net);
#endif

inline constexpr KernelVersion<TrainingPass> kTrainingPasses[] = {
    TINTSORT_LANES_VERSION(TrainingPassLanes)
    TINTSORT_PLAIN_VERSION(TrainingPassPlain)
};

// Byte step between consecutive samples: three times a prime that does not
// divide the sample length, so the pass visits every pixel once.
int SampleStep(int sampleLength);

// Networks of fewer neurons step by SpreadSampleStep instead: SampleStep's
// samples sweep the picture a band of rows at a time, and with fewer
// neurons the frequencies, which remember about 1024 samples, make every
// neuron win within the band, pulling the whole network to its colours.
inline constexpr int kSweepingNeurons = 256;
// 40503 / 65536 is the golden section, 0.61803: consecutive samples fall far
// apart, and every stretch of samples spreads over the whole picture.
inline constexpr std::int64_t kSpreadNumerator = 40503;
inline constexpr int kSpreadShift = 16;
// Three times the least q at or above floor(pixels x 40503 / 65536) with
// gcd(q, pixels) = 1, pixels = sampleLength / 3: sample k is pixel
// (k x q) mod pixels, each pixel once.
std::int64_t SpreadSampleStep(int sampleLength);

}  // namespace tintsort
