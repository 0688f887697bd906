// SPDX-License-Identifier: MIT
// Integer arithmetic that gives the same result with every compiler, flag and
// CPU. It relies on what C++20 guarantees for int: two's complement, and >> of
// a negative value (the bias) shifting arithmetically, rounding toward minus
// infinity; / truncates toward zero. Nothing overflows, which would be
// undefined: bias + 1024 x frequency stays 262144 for every neuron, so the
// bias stays within about -2^26..2^18, and the largest product of a move is
// 262144 x 4080 < 2^31.
#include "neural_net.h"

#include <cstdint>
#include <memory>
#include <numeric>

#include "competition.h"
#include "lane_network.h"

namespace tintsort {

namespace {

constexpr int kInitialRate = 1024;
constexpr int kWeightScale = 256;
constexpr int kRadiusShift = 6;  // radius is held x 64
constexpr int kRadiusDecay = 30;
constexpr int kScheduleSteps = 100;

int NeuronsOfRadius(int radius) {
    const int r = radius >> kRadiusShift;
    return r <= 1 ? 0 : r;
}

void MoveTowards(int* n, int weight, int divisor, const unsigned char* pixel) {
    for (int c = 0; c < 3; ++c) n[c] = MovedTowards(n[c], weight, divisor, pixel[c] << kColorShift);
}

struct ScaledPixel {
    explicit ScaledPixel(const unsigned char* pixel)
        : values{pixel[0] << kColorShift, pixel[1] << kColorShift, pixel[2] << kColorShift} {}
    int values[3];
};

// The end of the plain competition: boosts the nearest neuron, returns the
// one to move.
int Award(const Competitors& best, int* frequency, int* bias) {
    frequency[best.index] += kWinnerFrequencyGain;
    bias[best.index] -= kWinnerBiasCost;
    return best.biasedIndex;
}

// About a memory latency's worth of samples.
constexpr int kPrefetchSamples = 8;

void Prefetch(const unsigned char* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    static_cast<void>(p);
#endif
}

// The sampling pass with its schedule. `learn(pixel)` takes one sample;
// `scheduled(rate, radius)` follows every refill of the neighbourhood
// weights, the first before any sample.
template <typename Learn, typename Scheduled>
void RunSchedule(NeuralNet& net, Learn learn, Scheduled scheduled) {
    const int rateDecay = 30 + (net.sampleFactor - 1) / 3;
    const int sampled = net.sampleLength / (3 * net.sampleFactor);
    // At least 1: pictures under 100 pixels shrink the schedule every sample.
    const int interval = sampled / kScheduleSteps > 0 ? sampled / kScheduleSteps : 1;
    int rate = kInitialRate;
    int radius = (net.neuronCount >> 3) << kRadiusShift;
    int r = NeuronsOfRadius(radius);
    net.FillNeighbourWeights(r, rate);
    scheduled(rate, r);
    const std::int64_t step =
        net.neuronCount < kSweepingNeurons ? SpreadSampleStep(net.sampleLength) : SampleStep(net.sampleLength);
    // The remainder, not one subtraction: pictures smaller than the prime can
    // step past the end more than once.
    auto advance = [&](std::int64_t& position) {
        position += step;
        if (position >= net.sampleLength) position %= net.sampleLength;
    };
    std::int64_t position = 0;
    // Samples lie a step apart, each in a new cache line: ask for the one
    // kPrefetchSamples ahead while this one trains.
    std::int64_t ahead = 0;
    for (int k = 0; k < kPrefetchSamples && net.sampleLength > 0; ++k) advance(ahead);
    // Counts down to the next schedule point: (s + 1) % interval == 0.
    int untilShrink = interval;
    for (int s = 0; s < sampled; ++s) {
        Prefetch(net.sample + ahead);
        advance(ahead);
        learn(net.sample + position);
        advance(position);
        if (--untilShrink == 0) {
            untilShrink = interval;
            rate -= rate / rateDecay;
            radius -= radius / kRadiusDecay;
            r = NeuronsOfRadius(radius);
            net.FillNeighbourWeights(r, rate);
            scheduled(rate, r);
            if (net.progress != nullptr && net.progress->Report(static_cast<double>(s + 1) / sampled)) return;
        }
    }
    // The samples after the last schedule point: the reports end at 1.
    if (sampled % interval != 0 && net.progress != nullptr) net.progress->Report(1.0);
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

std::int64_t SpreadSampleStep(int sampleLength) {
    const std::int64_t pixels = sampleLength / 3;
    std::int64_t q = pixels * kSpreadNumerator >> kSpreadShift;
    while (pixels > 0 && std::gcd(q, pixels) != 1) ++q;
    return 3 * q;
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
    return Award(CompetePlain(neurons, bias, frequency, neuronCount, ScaledPixel(pixel).values), frequency, bias);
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

void TrainingPassPlain(NeuralNet& net) {
    int rate = 0;
    int r = 0;
    RunSchedule(
        net,
        [&](const unsigned char* p) {
            const int winner = net.FindWinner(p);
            net.PullNeuron(rate, winner, p);
            if (r != 0) net.PullNeighbours(r, winner, p);
        },
        [&](int newRate, int newRadius) { rate = newRate, r = newRadius; });
}

#if TINTSORT_HAVE_LANES
void TrainingPassLanes(NeuralNet& net) {
    if (LaneNetwork::Holds(net.neuronCount)) {
        // The rows stay in the lanes for the whole pass.
        LaneNetwork lanes(net.neuronCount);
        if (lanes.Load(net.neurons, net.bias, net.frequency)) {
            RunSchedule(
                net, [&](const unsigned char* p) { lanes.Pull(lanes.FindWinner(ScaledPixel(p).values), p); },
                [&](int rate, int r) { lanes.SetWeights(rate, net.neighbourWeights, r); });
            lanes.Store(net.neurons, net.bias, net.frequency);
            return;
        }
    }
    TrainingPassPlain(net);
}
#endif

void NeuralNet::TrainLoop() { FirstUsable(kTrainingPasses)(*this); }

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

}  // namespace tintsort
