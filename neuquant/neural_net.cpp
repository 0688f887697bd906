/*
 * Trains a one-dimensional row of neurons on colour samples and turns the result into a byte
 * colour map. The order is Init, Train, ReadColorMap; Init keeps only a pointer to the sample,
 * which must stay alive until Train returns. RunSchedule picks the samples and shrinks rate and
 * radius, while its callbacks find a winner and pull it and its neighbours toward the sample.
 * Training runs on the neurons directly or on a copy in vector lanes, and both ways share bias,
 * frequency and neighbourWeights.
 */
#include "neural_net.h"

#include <cstdint>
#include <memory>

#include "competition.h"
#include "lane_network.h"

namespace {

constexpr int kInitialRate = 1024;
constexpr int kWeightScale = 256;
constexpr int kRadiusShift = 6;  // radius is held x 64
constexpr int kRadiusDecay = 30;
constexpr int kScheduleSteps = 100;
constexpr int kWinnerFrequencyGain = 64;
// 64 x 1024: bias and frequency trade at the same rate as in the decay of the lane pass, which
// takes frequency >> 10 away and adds that times 1024 to the bias.
constexpr int kWinnerBiasCost = 65536;

// A radius that rounds down to 1 reaches no neighbour, so it counts as 0: 2048 gives 32, 128 gives
// 2, 127 gives 0.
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

// The end of a competition: boosts the nearest neuron, returns the one to move.
int Award(const Competitors& best, int* frequency, int* bias) {
    frequency[best.index] += kWinnerFrequencyGain;
    bias[best.index] -= kWinnerBiasCost;
    return best.biasedIndex;
}

// The sampling pass with its schedule. `learn(pixel, rate, radius)` takes one
// sample; `weightsChanged(radius)` follows every refill of the weights.
template <typename Learn, typename WeightsChanged>
void RunSchedule(NeuralNet& net, Learn learn, WeightsChanged weightsChanged) {
    const int rateDecay = 30 + (net.sampleFactor - 1) / 3;
    // Three bytes per pixel: 30000 bytes at factor 1 give 10000 samples and a shrink every 100. A
    // length under one stride gives 0 and the loop is skipped.
    const int sampled = net.sampleLength / (3 * net.sampleFactor);
    // At least 1: pictures under 100 pixels shrink the schedule every sample.
    const int interval = sampled / kScheduleSteps > 0 ? sampled / kScheduleSteps : 1;
    int rate = kInitialRate;
    int radius = (net.neuronCount >> 3) << kRadiusShift;
    int r = NeuronsOfRadius(radius);
    // The weights must match r before the first sample is learned, and again after each shrink.
    net.FillNeighbourWeights(r, rate);
    weightsChanged(r);
    const std::int64_t step = SampleStep(net.sampleLength);
    std::int64_t position = 0;
    // Counts down to the next schedule point: (s + 1) % interval == 0.
    int untilShrink = interval;
    for (int s = 0; s < sampled; ++s) {
        learn(net.sample + position, rate, r);
        // The remainder, not one subtraction: pictures smaller than the prime
        // can step past the end more than once.
        position += step;
        if (position >= net.sampleLength) position %= net.sampleLength;
        if (--untilShrink == 0) {
            untilShrink = interval;
            // Integer steps: at factor 1 the rate goes 1024, 990, and the radius 2048, 1980, which
            // is 30 neurons.
            rate -= rate / rateDecay;
            radius -= radius / kRadiusDecay;
            r = NeuronsOfRadius(radius);
            net.FillNeighbourWeights(r, rate);
            weightsChanged(r);
        }
    }
}

// Zero-filled owned array; the caller stores it in a raw pointer field.
template <typename T>
T* NewZeroed(int count) {
    return new T[static_cast<std::size_t>(count)]();
}

}  // namespace

// Each step is 3 x a prime, so positions stay on pixel boundaries when the length is a multiple of
// 3. A prime that does not divide the length makes the walk reach every pixel before it repeats.
// 503 needs no test: a positive length divisible by all four primes would exceed 60 billion, more
// than an int holds.
int SampleStep(int sampleLength) {
    if (sampleLength % 499 != 0) return 3 * 499;
    if (sampleLength % 491 != 0) return 3 * 491;
    if (sampleLength % 487 != 0) return 3 * 487;
    return 3 * 503;
}

NeuralNet::Competition NeuralNet::FastestCompetition() {
    return Avx2Usable() ? Competition::kAvx2 : Competition::kPlain;
}

bool NeuralNet::UsesLanes() const {
#if TINTSORT_HAVE_AVX2
    // The lane passes work on whole vectors, so a count that is not a multiple of kLanes takes the
    // plain path.
    return competition == Competition::kAvx2 && neuronCount > 0 && neuronCount % LaneNetwork::kLanes == 0;
#else
    return false;
#endif
}

NeuralNet::NeuralNet(int count, Competition chosen)
    : neuronCount(count), competition(chosen == Competition::kAvx2 && !Avx2Usable() ? Competition::kPlain : chosen) {
    // Build every array before the fields own any, so a failed allocation
    // leaks nothing.
    std::unique_ptr<int[][4]> n(new int[static_cast<std::size_t>(neuronCount)][4]());
    std::unique_ptr<int[]> b(NewZeroed<int>(neuronCount));
    std::unique_ptr<int[]> f(NewZeroed<int>(neuronCount));
    // One weight per distance below the starting radius, neuronCount / 8, which later only
    // shrinks: 32 entries for 256 neurons.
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
        // A grey ramp in the scaled range: neuron 128 of 256 starts at 128 << kColorShift.
        const int grey = (i * (256 << kColorShift)) / neuronCount;
        neurons[i][0] = neurons[i][1] = neurons[i][2] = grey;
        frequency[i] = 65536 / neuronCount;
        bias[i] = 0;
    }
}

int NeuralNet::FindWinner(const unsigned char* pixel) {
    const ScaledPixel scaled(pixel);
#if TINTSORT_HAVE_AVX2
    if (UsesLanes()) {
        // Loaded for this one search; no Store is needed because the search moves no neuron.
        // Training with lanes does not come through here, so it avoids a load per sample.
        LaneNetwork lanes(neuronCount);
        lanes.Load(neurons);
        return Award(lanes.Compete(bias, frequency, scaled.values), frequency, bias);
    }
#endif
    return Award(CompetePlain(neurons, bias, frequency, neuronCount, scaled.values), frequency, bias);
}

void NeuralNet::PullNeuron(int rate, int index, const unsigned char* pixel) {
    MoveTowards(neurons[index], rate, kRateDivisor, pixel);
}

void NeuralNet::PullNeighbours(int radius, int index, const unsigned char* pixel) {
    // Both bounds are exclusive. Index 2 with radius 5 gives lo = -1 and hi = 7, so neurons 1 and
    // 0 move on one side and 3 to 6 on the other.
    const int lo = index - radius < -1 ? -1 : index - radius;
    const int hi = index + radius > neuronCount ? neuronCount : index + radius;
    int j = index + 1;
    int k = index - 1;
    int m = 0;
    while (j < hi || k > lo) {
        // m is the distance from the winner, so a side that ends early leaves the other's weights
        // right. Entry 0 is skipped, since PullNeuron moves the winner itself.
        const int a = neighbourWeights[++m];
        if (j < hi) MoveTowards(neurons[j++], a, kNeighbourDivisor, pixel);
        if (k > lo) MoveTowards(neurons[k--], a, kNeighbourDivisor, pixel);
    }
}

void NeuralNet::FillNeighbourWeights(int radius, int rate) {
    const int r2 = radius * radius;
    for (int k = 0; k < radius; ++k) {
        // Falls off with the square of the distance: radius 32 and rate 1024 give 1024 x 256 at k
        // = 0 and 1024 x 192 at k = 16. Radius 0 never reaches the division.
        neighbourWeights[k] = rate * (((r2 - k * k) * kWeightScale) / r2);
    }
}

void NeuralNet::TrainLoop() {
#if TINTSORT_HAVE_AVX2
    if (UsesLanes()) {
        // The rows stay in the lanes for the whole pass.
        LaneNetwork lanes(neuronCount);
        lanes.Load(neurons);
        RunSchedule(
            *this,
            [&](const unsigned char* p, int rate, int r) {
                const int winner = Award(lanes.Compete(bias, frequency, ScaledPixel(p).values), frequency, bias);
                lanes.PullNeuron(rate, winner, p);
                if (r != 0) lanes.PullNeighbours(winner, p);
            },
            [&](int r) { lanes.SetNeighbourWeights(neighbourWeights, r); });
        // Without this the neurons would still hold the grey ramp from Init when Train scales them
        // down.
        lanes.Store(neurons);
        return;
    }
#endif
    RunSchedule(
        *this,
        [&](const unsigned char* p, int rate, int r) {
            const int winner = FindWinner(p);
            PullNeuron(rate, winner, p);
            if (r != 0) PullNeighbours(r, winner, p);
        },
        [](int) {});
}

void NeuralNet::Train() {
    TrainLoop();
    for (int i = 0; i < neuronCount; ++i) {
        // Drops the training scale, so another Train needs a fresh Init first.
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
