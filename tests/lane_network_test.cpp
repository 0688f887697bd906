// SPDX-License-Identifier: MIT
// The lane network (AVX2) against the plain loops: the same winner, and the
// same neurons, biases and frequencies after every competition and after
// every training pass of kTrainingPasses. Also the states the lanes take, and
// their 16-bit frequency arithmetic against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "neuquant/frequency_lanes_avx2.h"
#include "neuquant/lane_network.h"
#include "neuquant/neural_net.h"
#include "test_support.h"

using namespace tintsort;

namespace {

struct State {
    std::vector<int> neurons, bias, frequency;
    friend bool operator==(const State&, const State&) = default;
};

State StateOf(const NeuralNet& net) {
    State s;
    for (int i = 0; i < net.neuronCount; ++i) {
        s.neurons.insert(s.neurons.end(), net.neurons[i], net.neurons[i] + 4);
        s.bias.push_back(net.bias[i]);
        s.frequency.push_back(net.frequency[i]);
    }
    return s;
}

// Training keeps bias + 1024 x frequency at 1024 x 65536 / count for every
// neuron, and frequencies at most 65536 + 63.
constexpr int kMaxTrainedFrequency = 65536 + 63;

// The balances whose frequencies the lanes hold, each as its credit in 16
// bits: from 67, where the largest frequency's credit reaches 65535, to
// 65536, Init's balance for one neuron. A frequency decays only from 1024
// on and then to 1023 or more, so none falls below the lower of 1023 and
// the balance.
constexpr int kLowestLaneBalance = 67;
constexpr int kHighestLaneBalance = 65536;
constexpr int kDecayFloor = 1023;
constexpr int kCreditRounding = 3;

int LeastFrequency(int balance) { return std::min(balance, kDecayFloor); }

// The frequency a credit of 0 stands for: balance - 3, less the least
// multiple of 4 that brings it to the least frequency or below.
int CreditOrigin(int balance) {
    const int excess = std::max(0, balance - kCreditRounding - LeastFrequency(balance));
    return balance - kCreditRounding - (excess + 3) / 4 * 4;
}

// Balances to try every frequency at: all up to a little past the decay
// floor, and Init's 65536 / N for every N.
std::vector<int> LaneBalances(int from) {
    std::vector<int> balances;
    for (int b = from; b <= kDecayFloor + 12; ++b) balances.push_back(b);
    for (int n = 63; n >= 1; --n) balances.push_back(65536 / n);
    return balances;
}

TEST(LaneNetwork, EveryTrainingPassEndsInThePlainState) {
    if (UsableVersions(kTrainingPasses).size() < 2) GTEST_SKIP() << "only the plain pass runs in this build or on this CPU";
    std::vector<std::pair<std::string, std::vector<Rgb>>> pictures;
    for (int n : {1, 7, 99, 100, 1001, 30011}) pictures.emplace_back(std::to_string(n) + "_random", RandomPixels(n, static_cast<std::uint32_t>(n)));
    // Few colours: equal distances in almost every competition.
    std::vector<Rgb> banded = RandomPixels(20000, 4);
    for (Rgb& p : banded) p = Rgb{static_cast<unsigned char>(p.red & 0xC0), static_cast<unsigned char>(p.green & 0x80), 0};
    pictures.emplace_back("banded", banded);
    // One colour: the same neuron wins nearly every sample, so its frequency
    // climbs to the top of its range.
    pictures.emplace_back("solid", std::vector<Rgb>(30011, Rgb{90, 200, 30}));
    pictures.emplace_back("chelsea", SamplePixels("chelsea.bmp"));
    // A palette's 256 neurons; 80, of balance 819; 64 and 7, whose balances
    // of 1024 and 9362 let frequencies fall below them; 100, 24 and 7, which
    // are no whole number of vectors; 264, too many for the lanes. The
    // photograph only for the first four, which keeps sanitized builds quick.
    for (int neurons : {256, 80, 24, 264, 64, 100, 7}) {
        for (const auto& [name, pixels] : pictures) {
            if (name == "chelsea" && (neurons == 64 || neurons == 100 || neurons == 7)) continue;
            SCOPED_TRACE(name + ", " + std::to_string(neurons) + " neurons");
            std::vector<State> states;
            for (const auto& version : UsableVersions(kTrainingPasses)) {
                SCOPED_TRACE(version.name);
                NeuralNet net(neurons);
                std::vector<Rgb> sample = pixels;
                net.Init(reinterpret_cast<const unsigned char*>(sample.data()), 3 * static_cast<int>(sample.size()), 1);
                version.function(net);
                const State state = StateOf(net);
                if (!states.empty()) {
                    EXPECT_TRUE(state.neurons == states[0].neurons);
                    EXPECT_TRUE(state.bias == states[0].bias);
                    EXPECT_TRUE(state.frequency == states[0].frequency);
                }
                states.push_back(state);
            }
        }
    }
}

// A sampling factor above 1 trains on fewer samples and lets the rate decay
// more slowly: other rates and weights in the lanes' 16-bit arithmetic. A part
// of a photograph keeps the 29 trainings short.
TEST(LaneNetwork, EveryTrainingPassEndsInThePlainStateForEverySamplingFactor) {
    if (UsableVersions(kTrainingPasses).size() < 2) GTEST_SKIP() << "only the plain pass runs in this build or on this CPU";
    const std::vector<Rgb> photo = SamplePixels("chelsea.bmp");
    std::vector<Rgb> part;
    for (int y = 60; y < 260; ++y) part.insert(part.end(), photo.begin() + 451 * y + 100, photo.begin() + 451 * y + 350);
    for (int factor = 2; factor <= 30; ++factor) {
        SCOPED_TRACE("sampling factor " + std::to_string(factor));
        std::vector<State> states;
        for (const auto& version : UsableVersions(kTrainingPasses)) {
            SCOPED_TRACE(version.name);
            NeuralNet net(256);  // a palette's neurons
            net.Init(reinterpret_cast<const unsigned char*>(part.data()), 3 * static_cast<int>(part.size()), factor);
            version.function(net);
            states.push_back(StateOf(net));
            EXPECT_TRUE(states.back().neurons == states[0].neurons);
            EXPECT_TRUE(states.back().bias == states[0].bias);
            EXPECT_TRUE(states.back().frequency == states[0].frequency);
        }
    }
}

#if TINTSORT_HAVE_AVX2
static_assert(kLowestLaneBalance == LaneNetwork::kMinBalance && kHighestLaneBalance == LaneNetwork::kMaxBalance &&
              kDecayFloor == LaneNetwork::kDecayFloor &&
              kCreditRounding == LaneNetwork::kCreditRounding);

void SetState(NeuralNet& net, const State& s) {
    for (int i = 0; i < net.neuronCount; ++i) {
        std::copy(s.neurons.begin() + 4 * i, s.neurons.begin() + 4 * i + 4, net.neurons[i]);
        net.bias[i] = s.bias[static_cast<std::size_t>(i)];
        net.frequency[i] = s.frequency[static_cast<std::size_t>(i)];
    }
}

class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : s(seed) {}
    std::uint32_t Next() { return s = s * 1664525u + 1013904223u; }
    int Below(int n) { return static_cast<int>((Next() >> 8) % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t s;
};

// The biases of a random mid-training state.
enum class Biases {
    // Multiples of 1024 and not, unrelated to the frequencies.
    kRandom,
    // Following the frequencies as training keeps them, from Init's balance,
    // with frequencies from 0.
    kFromInit,
    // The same from `lanesBalance`, with frequencies from that balance up:
    // the states the lanes hold.
    kForLanes,
};

// What RandomState builds.
struct StateShape {
    int neurons;
    Biases biases = Biases::kRandom;
    int lanesBalance = 0;  // for Biases::kForLanes
    // One colour value far outside the training range, where no distance key
    // fits its lane any more; with balanced biases, one frequency (and its
    // bias) out of its range instead, where the biased key no longer fits or
    // the frequency falls below the lanes' balance: past the top, or for
    // kForLanes one below that balance.
    bool outlier = false;
};

// A mid-training state: colours within 0 to 255 x 16, many rows repeated
// (ties), frequencies below and above the 1024 at which they start to decay;
// with balanced biases, frequencies out to both ends of their range, where
// the biased distances are largest and smallest.
State RandomState(const StateShape& shape, std::uint32_t seed) {
    const int count = shape.neurons;
    const bool balanced = shape.biases != Biases::kRandom;
    const int lanesBalance = shape.biases == Biases::kForLanes ? shape.lanesBalance : 0;
    const bool outlier = shape.outlier;
    Lcg r(seed);
    State s;
    const int balance = lanesBalance > 0 ? lanesBalance : 65536 / count;
    const int lowest = LeastFrequency(lanesBalance);
    const int palette[4] = {0, 1600, 1601, 4080};
    for (int i = 0; i < count; ++i) {
        const bool repeated = r.Below(3) == 0;
        for (int c = 0; c < 3; ++c) s.neurons.push_back(repeated ? palette[r.Below(4)] : r.Below(4081));
        s.neurons.push_back(0);
        if (balanced) {
            const int ends[4] = {lowest, lowest + 1, kMaxTrainedFrequency, lowest + r.Below(kMaxTrainedFrequency + 1 - lowest)};
            const int frequency = r.Below(2) == 0 ? lowest + r.Below(1024 - lowest) : ends[r.Below(4)];
            s.frequency.push_back(frequency);
            s.bias.push_back(1024 * (balance - frequency));
            continue;
        }
        const int bias = r.Below(1 << 21) - (1 << 20);
        s.bias.push_back(r.Below(2) == 0 ? bias * 1024 : bias);
        s.frequency.push_back(r.Below(2) == 0 ? r.Below(1024) : r.Below(1 << 20));
    }
    if (outlier && balanced) {
        const auto i = static_cast<std::size_t>(r.Below(count));
        s.frequency[i] = lanesBalance > 0 ? lowest - 1 : 1 << 20;
        s.bias[i] = 1024 * (balance - s.frequency[i]);
        return s;
    }
    if (outlier) s.neurons[4 * static_cast<std::size_t>(r.Below(count)) + 1] = r.Below(2) == 0 ? -(1 << 24) : 1 << 24;
    return s;
}

bool Avx2Runs() { return IsaUsable(Isa::kAvx2); }

// The state loaded into the lanes and stored back into a fresh network, or
// nothing when the lanes refuse it (and the network runs its plain loops).
std::optional<State> ThroughLanes(const State& s) {
    const int count = static_cast<int>(s.bias.size());
    NeuralNet source(count);
    NeuralNet target(count);
    SetState(source, s);
    LaneNetwork lanes(count);
    if (!lanes.Load(source.neurons, source.bias, source.frequency)) return std::nullopt;
    lanes.Store(target.neurons, target.bias, target.frequency);
    return StateOf(target);
}

// One competition in lanes loaded from `net` and stored back into it, or the
// plain one where the lanes do not hold its state, as the lane training pass
// chooses.
int LaneWinner(NeuralNet& net, const unsigned char* pixel) {
    if (LaneNetwork::Holds(net.neuronCount)) {
        LaneNetwork lanes(net.neuronCount);
        if (lanes.Load(net.neurons, net.bias, net.frequency)) {
            const int scaled[3] = {pixel[0] << kColorShift, pixel[1] << kColorShift, pixel[2] << kColorShift};
            const int winner = lanes.FindWinner(scaled);
            lanes.Store(net.neurons, net.bias, net.frequency);
            return winner;
        }
    }
    return net.FindWinner(pixel);
}

// Both competitions from `start` over random pixels and the two extremes: the
// same winner and the same state after every call.
void ExpectSameCalls(const State& start, std::uint32_t seed) {
    const int count = static_cast<int>(start.bias.size());
    NeuralNet plain(count);
    NeuralNet lanes(count);
    SetState(plain, start);
    SetState(lanes, start);
    std::vector<Rgb> pixels = RandomPixels(40, seed);
    // The largest distances, against neurons at 0 and 255 x 16.
    pixels.push_back(Rgb{0, 0, 0});
    pixels.push_back(Rgb{255, 255, 255});
    for (const Rgb& p : pixels) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
        ASSERT_EQ(LaneWinner(lanes, bytes), plain.FindWinner(bytes));
        ASSERT_TRUE(StateOf(lanes) == StateOf(plain));
    }
}

TEST(LaneNetwork, FindWinnerMatchesThePlainLoopCallByCall) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 competition in this build or on this CPU";
    struct Case {
        const char* name;
        StateShape shape;
    };
    constexpr Biases kFromInit = Biases::kFromInit;
    constexpr Biases kForLanes = Biases::kForLanes;
    const Case cases[] = {
        {"one_vector", {.neurons = 8}},
        {"three_vectors", {.neurons = 24}},
        {"full_network", {.neurons = 256}},
        {"not_whole_vectors", {.neurons = 12}},
        {"too_many_for_a_byte", {.neurons = 264}},
        {"value_out_of_range", {.neurons = 256, .outlier = true}},
        {"balanced_one_vector", {.neurons = 16, .biases = kFromInit}},
        {"balanced_half_vectors", {.neurons = 24, .biases = kFromInit}},
        {"balanced_three_vectors", {.neurons = 48, .biases = kFromInit}},
        {"balanced_full_network", {.neurons = 256, .biases = kFromInit}},
        {"balanced_frequency_out_of_range", {.neurons = 256, .biases = kFromInit, .outlier = true}},
        {"lanes_lowest_balance", {.neurons = 256, .biases = kForLanes, .lanesBalance = kLowestLaneBalance}},
        {"lanes_palette_balance", {.neurons = 256, .biases = kForLanes, .lanesBalance = 256}},
        {"lanes_highest_balance", {.neurons = 256, .biases = kForLanes, .lanesBalance = kHighestLaneBalance}},
        {"lanes_one_vector", {.neurons = 16, .biases = kForLanes, .lanesBalance = 256}},
        {"lanes_three_vectors", {.neurons = 48, .biases = kForLanes, .lanesBalance = 1000}},
        {"lanes_frequency_below_the_balance",
         {.neurons = 256, .biases = kForLanes, .lanesBalance = 256, .outlier = true}},
        // Balances past the decay floor: frequencies below the balance.
        {"lanes_past_the_decay_floor", {.neurons = 64, .biases = kForLanes, .lanesBalance = 1024}},
        {"lanes_sixteen_neurons", {.neurons = 16, .biases = kForLanes, .lanesBalance = 4096}},
        {"lanes_top_balance", {.neurons = 32, .biases = kForLanes, .lanesBalance = kHighestLaneBalance}},
        {"lanes_frequency_below_the_decay_floor",
         {.neurons = 64, .biases = kForLanes, .lanesBalance = 1024, .outlier = true}},
        // Padded to whole vectors: the padding never wins.
        {"lanes_padded", {.neurons = 100, .biases = kForLanes, .lanesBalance = 655}},
        {"lanes_padded_below_one_vector", {.neurons = 7, .biases = kForLanes, .lanesBalance = 9362}},
        {"lanes_padded_two_neurons", {.neurons = 2, .biases = kForLanes, .lanesBalance = 32768}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const State start = RandomState(c.shape, seed);
            // Built for the lanes: the comparison runs them, or, with the
            // outlier, their fallback.
            if (c.shape.biases == kForLanes) {
                ASSERT_EQ(ThroughLanes(start).has_value(), !c.shape.outlier);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameCalls(start, seed));
        }
    }
}

// Lifts every frequency to at least `balance` and sets the biases that go
// with it.
void Rebalance(State& s, int balance) {
    for (std::size_t i = 0; i < s.bias.size(); ++i) {
        s.frequency[i] = std::max(s.frequency[i], balance);
        s.bias[i] = 1024 * (balance - s.frequency[i]);
    }
}

void SetFrequency(State& s, std::size_t i, int frequency) {
    const int balance = s.bias[i] / 1024 + s.frequency[i];
    s.frequency[i] = frequency;
    s.bias[i] = 1024 * (balance - frequency);
}

TEST(LaneNetwork, LanesTakeJustTheStatesTrainingKeeps) {
    struct Case {
        const char* name;
        void (*change)(State&);
        bool taken;
    };
    const Case cases[] = {
        {"as_trained", [](State&) {}, true},
        {"frequencies_at_both_ends", [](State& s) {
             SetFrequency(s, 1, 256);
             SetFrequency(s, 2, kMaxTrainedFrequency);
         }, true},
        {"frequency_below_the_balance", [](State& s) { SetFrequency(s, 3, 255); }, false},
        {"frequency_past_the_top", [](State& s) { SetFrequency(s, 3, kMaxTrainedFrequency + 1); }, false},
        {"lowest_balance", [](State& s) { Rebalance(s, kLowestLaneBalance); }, true},
        {"balance_below_the_lowest", [](State& s) { Rebalance(s, kLowestLaneBalance - 1); }, false},
        {"highest_balance", [](State& s) { Rebalance(s, kHighestLaneBalance); }, true},
        {"balance_past_the_highest", [](State& s) { Rebalance(s, kHighestLaneBalance + 1); }, false},
        {"frequency_at_the_decay_floor", [](State& s) {
             Rebalance(s, 4096);
             SetFrequency(s, 3, kDecayFloor);
         }, true},
        {"frequency_below_the_decay_floor", [](State& s) {
             Rebalance(s, 4096);
             SetFrequency(s, 3, kDecayFloor - 1);
         }, false},
        {"bias_off_the_balance", [](State& s) { s.bias[5] += 1024; }, false},
        {"first_bias_not_whole", [](State& s) { s.bias[0] += 1; }, false},
        {"colours_at_both_ends", [](State& s) {
             s.neurons[0] = 0;
             s.neurons[1] = 255 * 16;
         }, true},
        {"colour_below_the_range", [](State& s) { s.neurons[4 * 7 + 2] = -1; }, false},
        {"colour_past_the_range", [](State& s) { s.neurons[4 * 7] = 255 * 16 + 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state = RandomState({.neurons = 256, .biases = Biases::kForLanes, .lanesBalance = 256}, 5);
        c.change(state);
        const std::optional<State> stored = ThroughLanes(state);
        ASSERT_EQ(stored.has_value(), c.taken);
        // Store gives back exactly the frequencies and biases Load took.
        if (stored) {
            EXPECT_TRUE(*stored == state);
        }
        if (Avx2Runs()) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameCalls(state, 5));
        }
    }
}

// FrequencyDecay and BiasTerm of every 16-bit credit for one balance.
TINTSORT_AVX2 void LaneArithmetic(int balance, std::vector<std::uint16_t>& decay, std::vector<std::uint16_t>& term) {
    const __m256i decayAddend = DecayAddend(CreditOrigin(balance));
    for (std::size_t i = 0; i < decay.size(); i += LaneNetwork::kLanes) {
        std::uint16_t credits[LaneNetwork::kLanes];
        std::iota(credits, credits + LaneNetwork::kLanes, static_cast<std::uint16_t>(i));
        const __m256i credit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(credits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(decay.data() + i), FrequencyDecay(credit, decayAddend));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(term.data() + i), BiasTerm(credit));
    }
}

// WeightedBiasTerm of every 16-bit credit for Init's balance of `neurons`.
TINTSORT_AVX2 void WeightedLaneArithmetic(int neurons, std::vector<std::int16_t>& term) {
    const int balance = 65536 / neurons;
    const __m256i whole = _mm256_set1_epi16(static_cast<std::int16_t>((balance - kCreditRounding - CreditOrigin(balance)) / 4));
    const __m256i weight = _mm256_set1_epi16(static_cast<std::int16_t>(neurons << 8));
    for (std::size_t i = 0; i < term.size(); i += LaneNetwork::kLanes) {
        std::uint16_t credits[LaneNetwork::kLanes];
        std::iota(credits, credits + LaneNetwork::kLanes, static_cast<std::uint16_t>(i));
        const __m256i credit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(credits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(term.data() + i), WeightedBiasTerm(credit, whole, weight));
    }
}

// Fewer than 256 neurons: the bias term weighed by N / 256, truncated toward
// zero, for every frequency training keeps at Init's balance.
TEST(FrequencyLanes, WeightedBiasTermMatchesThePlainArithmetic) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::vector<std::int16_t> term(1 << 16);
    for (int neurons = 1; neurons < 256; ++neurons) {
        WeightedLaneArithmetic(neurons, term);
        const int balance = 65536 / neurons;
        for (int frequency = LeastFrequency(balance); frequency <= kMaxTrainedFrequency; ++frequency) {
            const auto credit = static_cast<std::size_t>(frequency - CreditOrigin(balance));
            // What CompetePlain subtracts from the distance, with the sign of the term the lanes add.
            const int plainTerm = -(((1024 * (balance - frequency)) >> kBiasShift) * neurons / 256);
            if (term[credit] != plainTerm) {
                FAIL() << neurons << " neurons, frequency " << frequency << ": bias term " << term[credit] << " for "
                       << plainTerm;
            }
        }
    }
}

TEST(FrequencyLanes, DecayAndBiasTermMatchThePlainArithmetic) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::vector<std::uint16_t> decay(1 << 16), term(1 << 16);
    for (const int balance : LaneBalances(kLowestLaneBalance)) {
        LaneArithmetic(balance, decay, term);
        // The whole part every neuron's term carries.
        const int whole = (balance - kCreditRounding - CreditOrigin(balance)) / 4;
        for (int frequency = LeastFrequency(balance); frequency <= kMaxTrainedFrequency; ++frequency) {
            const auto credit = static_cast<std::size_t>(frequency - CreditOrigin(balance));
            // As CompetePlain has them.
            const int bias = 1024 * (balance - frequency);
            const int plainDecay = frequency >> kFrequencyShift;
            const int plainTerm = -(bias >> kBiasShift);
            if (decay[credit] != plainDecay || term[credit] - whole != plainTerm) {
                FAIL() << "balance " << balance << ", frequency " << frequency << ": decay " << decay[credit] << " for "
                       << plainDecay << ", bias term " << term[credit] << " for " << plainTerm;
            }
        }
    }
}
#endif

// The lanes' lower limit is exact: for every balance from it each frequency
// from the least to the top, decayed and perhaps boosted by a sample, stays
// in that range with its credit within 16 bits, and a credit of 0 decays by
// nothing (the padding's); one balance lower some frequency leaves it.
TEST(FrequencyLanes, TheRangeOfTheLanesHoldsThroughEverySample) {
    for (const int balance : LaneBalances(kLowestLaneBalance - 1)) {
        const int origin = CreditOrigin(balance);
        auto inRange = [&](int frequency) {
            return frequency >= LeastFrequency(balance) && frequency <= kMaxTrainedFrequency && frequency - origin >= 0 &&
                   frequency - origin <= 0xFFFF;
        };
        bool holds = (origin >> kFrequencyShift) == 0;
        for (int frequency = LeastFrequency(balance); frequency <= kMaxTrainedFrequency && holds; ++frequency) {
            const int decayed = frequency - (frequency >> kFrequencyShift);
            holds = inRange(frequency) && inRange(decayed) && inRange(decayed + kWinnerFrequencyGain);
        }
        EXPECT_EQ(holds, balance >= kLowestLaneBalance && balance <= kHighestLaneBalance) << "balance " << balance;
    }
}

}  // namespace
