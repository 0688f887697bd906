// Integer arithmetic that gives the same result with every compiler, flag and
// CPU. It relies on what C++20 guarantees for int: two's complement, and >> of
// a negative value (the bias) shifting arithmetically, rounding toward minus
// infinity; / truncates toward zero. Nothing overflows, which would be
// undefined: bias + 1024 x frequency stays 262144 for every neuron, so the
// bias stays within about -2^26..2^18, and the largest product of a move is
// 262144 x 4080 < 2^31.
#include "neural_net.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Pixel bytes meet neuron values scaled by 16.
constexpr int kColorShift = 4;
constexpr int kInitialRate = 1024;
constexpr int kRateDivisor = 1024;
constexpr int kNeighbourDivisor = 262144;  // weight scale 256 x rate scale 1024
constexpr int kWeightScale = 256;
constexpr int kRadiusShift = 6;  // radius is held x 64
constexpr int kRadiusDecay = 30;
constexpr int kScheduleSteps = 100;
constexpr int kWinnerFrequencyGain = 64;
constexpr int kWinnerBiasCost = 65536;
constexpr int kFrequencyShift = 10;  // frequency decays by 1/1024 per sample
constexpr int kBiasShift = 12;       // bias x 65536 against distances x 16

int NeuronsOfRadius(int radius) {
    const int r = radius >> kRadiusShift;
    return r <= 1 ? 0 : r;
}

// n -= weight x (n - 16 x pixel) / divisor per channel, truncating toward zero.
void MoveTowards(int* n, int weight, int divisor, const unsigned char* pixel) {
    for (int c = 0; c < 3; ++c) n[c] -= (weight * (n[c] - (pixel[c] << kColorShift))) / divisor;
}

// Zero-filled owned array; the caller stores it in a raw pointer field.
template <typename T>
T* NewZeroed(int count) {
    return new T[static_cast<std::size_t>(count)]();
}

}  // namespace

int SampleStep(int sampleLength) {
    if (sampleLength % 499 != 0) return 3 * 499;
    if (sampleLength % 491 != 0) return 3 * 491;
    if (sampleLength % 487 != 0) return 3 * 487;
    return 3 * 503;
}

NeuralNet::NeuralNet(int count) : neuronCount(count) {
    // Build every array before the fields own any, so a failed allocation
    // leaks nothing.
    std::unique_ptr<int[][4]> n(new int[static_cast<std::size_t>(neuronCount)][4]());
    std::unique_ptr<int[]> b(NewZeroed<int>(neuronCount));
    std::unique_ptr<int[]> f(NewZeroed<int>(neuronCount));
    std::unique_ptr<int[]> w(NewZeroed<int>(neuronCount / 8 > 0 ? neuronCount / 8 : 1));
    neurons = n.release();
    bias = b.release();
    frequency = f.release();
    neighbourWeights = w.release();
}

NeuralNet::~NeuralNet() {
    delete[] neurons;
    delete[] bias;
    delete[] frequency;
    delete[] neighbourWeights;
}

void NeuralNet::Init(const unsigned char* sampleBytes, int length, int factor) {
    sample = sampleBytes;
    sampleLength = length;
    sampleFactor = factor;
    for (int i = 0; i < neuronCount; ++i) {
        const int grey = (i * (256 << kColorShift)) / neuronCount;
        neurons[i][0] = neurons[i][1] = neurons[i][2] = grey;
        frequency[i] = 65536 / neuronCount;
        bias[i] = 0;
    }
}

int NeuralNet::FindWinner(const unsigned char* pixel) {
    const int p0 = pixel[0] << kColorShift;
    const int p1 = pixel[1] << kColorShift;
    const int p2 = pixel[2] << kColorShift;
    int bestDistance = 0x7fffffff;
    int bestBiasedDistance = 0x7fffffff;
    int bestIndex = -1;
    int bestBiasedIndex = -1;
    for (int i = 0; i < neuronCount; ++i) {
        const int* n = neurons[i];
        const int distance = std::abs(n[0] - p0) + std::abs(n[1] - p1) + std::abs(n[2] - p2);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestIndex = i;
        }
        const int biasedDistance = distance - (bias[i] >> kBiasShift);
        if (biasedDistance < bestBiasedDistance) {
            bestBiasedDistance = biasedDistance;
            bestBiasedIndex = i;
        }
        const int decay = frequency[i] >> kFrequencyShift;
        frequency[i] -= decay;
        bias[i] += decay << kFrequencyShift;
    }
    frequency[bestIndex] += kWinnerFrequencyGain;
    bias[bestIndex] -= kWinnerBiasCost;
    return bestBiasedIndex;
}

void NeuralNet::PullNeuron(int rate, int index, const unsigned char* pixel) {
    MoveTowards(neurons[index], rate, kRateDivisor, pixel);
}

void NeuralNet::PullNeighbours(int radius, int index, const unsigned char* pixel) {
    const int lo = index - radius < -1 ? -1 : index - radius;
    const int hi = index + radius > neuronCount ? neuronCount : index + radius;
    int j = index + 1;
    int k = index - 1;
    int m = 0;
    while (j < hi || k > lo) {
        const int a = neighbourWeights[++m];
        if (j < hi) MoveTowards(neurons[j++], a, kNeighbourDivisor, pixel);
        if (k > lo) MoveTowards(neurons[k--], a, kNeighbourDivisor, pixel);
    }
}

void NeuralNet::FillNeighbourWeights(int radius, int rate) {
    const int r2 = radius * radius;
    for (int k = 0; k < radius; ++k) {
        neighbourWeights[k] = rate * (((r2 - k * k) * kWeightScale) / r2);
    }
}

void NeuralNet::TrainLoop() {
    const int rateDecay = 30 + (sampleFactor - 1) / 3;
    const int sampled = sampleLength / (3 * sampleFactor);
    // At least 1: pictures under 100 pixels shrink the schedule every sample.
    const int interval = sampled / kScheduleSteps > 0 ? sampled / kScheduleSteps : 1;
    int rate = kInitialRate;
    int radius = (neuronCount >> 3) << kRadiusShift;
    int r = NeuronsOfRadius(radius);
    FillNeighbourWeights(r, rate);
    const std::int64_t step = SampleStep(sampleLength);
    std::int64_t position = 0;
    for (int s = 0; s < sampled; ++s) {
        const unsigned char* p = sample + position;
        const int winner = FindWinner(p);
        PullNeuron(rate, winner, p);
        if (r != 0) PullNeighbours(r, winner, p);
        // The remainder, not one subtraction: pictures smaller than the prime
        // can step past the end more than once.
        position = (position + step) % sampleLength;
        if ((s + 1) % interval == 0) {
            rate -= rate / rateDecay;
            radius -= radius / kRadiusDecay;
            r = NeuronsOfRadius(radius);
            FillNeighbourWeights(r, rate);
        }
    }
}

void NeuralNet::Train() {
    TrainLoop();
    for (int i = 0; i < neuronCount; ++i) {
        for (int c = 0; c < 3; ++c) neurons[i][c] >>= kColorShift;
        neurons[i][3] = i;
    }
}

void NeuralNet::ReadColorMap(unsigned char* out) const {
    for (int i = 0; i < neuronCount; ++i) {
        for (int c = 0; c < 3; ++c) out[4 * i + c] = static_cast<unsigned char>(neurons[i][c]);
        out[4 * i + 3] = 0;
    }
}
