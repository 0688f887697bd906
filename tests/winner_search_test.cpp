// SPDX-License-Identifier: MIT
// The AVX2 network passes against the plain loops: the same winner, and the
// same neurons, biases and frequencies after every call. Also the states the
// lanes take, and their 16-bit frequency arithmetic against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "neuquant/frequency_lanes.h"
#include "neuquant/lane_network.h"
#include "neuquant/neural_net.h"
#include "test_support.h"

using namespace tintsort;

namespace {

using Competition = NeuralNet::Competition;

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

// Training keeps bias + 1024 x frequency at 1024 x 65536 / count for every
// neuron, and frequencies at most 65536 + 63.
constexpr int kMaxTrainedFrequency = 65536 + 63;

// The balances whose frequencies the lanes hold, each as frequency -
// balance + 3 in 16 bits: up to 1023, as a frequency decays only from 1024
// on and then to 1023 or more, and from 67, where the largest frequency's
// credit reaches 65535.
constexpr int kLowestLaneBalance = 67;
constexpr int kHighestLaneBalance = 1023;
constexpr int kCreditRounding = 3;
#if TINTSORT_HAVE_AVX2
static_assert(kLowestLaneBalance == LaneNetwork::kMinBalance && kHighestLaneBalance == LaneNetwork::kMaxBalance &&
              kCreditRounding == LaneNetwork::kCreditRounding);
#endif

// A mid-training state: colours within 0 to 255 x 16, many rows repeated
// (ties), frequencies below and above the 1024 at which they start to decay.
// Unbalanced, its biases are both multiples of 1024 and not, unrelated to the
// frequencies; balanced, they follow from them as in training, with
// frequencies out to both ends of their range, where the biased distances are
// largest and smallest. That range starts at 0 with Init's balance, or, with
// a `lanesBalance` above 0, at that balance, as training keeps it for the
// lanes. `outlier` puts one colour value far outside the training range,
// where no distance key fits its lane any more; for a balanced state it
// moves one frequency (and its bias) out of its range, where the biased key
// no longer fits or the frequency falls below a balance of the lanes: past
// the top, or for a `lanesBalance` one below it.
State RandomState(int count, std::uint32_t seed, bool outlier, bool balanced, int lanesBalance = 0) {
    Lcg r(seed);
    State s;
    const int balance = lanesBalance > 0 ? lanesBalance : 65536 / count;
    const int lowest = lanesBalance;  // the lowest frequency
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
        s.frequency[i] = lanesBalance > 0 ? lanesBalance - 1 : 1 << 20;
        s.bias[i] = 1024 * (balance - s.frequency[i]);
        return s;
    }
    if (outlier) s.neurons[4 * static_cast<std::size_t>(r.Below(count)) + 1] = r.Below(2) == 0 ? -(1 << 24) : 1 << 24;
    return s;
}

bool Avx2Runs() { return NeuralNet::FastestCompetition() == Competition::kAvx2; }

// Both competitions from `start` over random pixels and the two extremes: the
// same winner and the same state after every call.
void ExpectSameCalls(const State& start, std::uint32_t seed) {
    const int count = static_cast<int>(start.bias.size());
    NeuralNet plain(count, Competition::kPlain);
    NeuralNet fast(count, Competition::kAvx2);
    SetState(plain, start);
    SetState(fast, start);
    std::vector<Rgb> pixels = RandomPixels(40, seed);
    // The largest distances, against neurons at 0 and 255 x 16.
    pixels.push_back(Rgb{0, 0, 0});
    pixels.push_back(Rgb{255, 255, 255});
    for (const Rgb& p : pixels) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
        ASSERT_EQ(fast.FindWinner(bytes), plain.FindWinner(bytes));
        ASSERT_TRUE(StateOf(fast) == StateOf(plain));
    }
}

#if TINTSORT_HAVE_AVX2
// The state loaded into the lanes and stored back into a fresh network, or
// nothing when the lanes refuse it (and the network runs its plain loops).
std::optional<State> ThroughLanes(const State& s) {
    const int count = static_cast<int>(s.bias.size());
    NeuralNet source(count, Competition::kPlain);
    NeuralNet target(count, Competition::kPlain);
    SetState(source, s);
    LaneNetwork lanes(count);
    if (!lanes.Load(source.neurons, source.bias, source.frequency)) return std::nullopt;
    lanes.Store(target.neurons, target.bias, target.frequency);
    return StateOf(target);
}
#endif

TEST(WinnerSearch, FindWinnerMatchesThePlainLoopCallByCall) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 competition in this build or on this CPU";
    struct Case {
        const char* name;
        int neurons;
        bool outlier;
        bool balanced;
        int lanesBalance = 0;  // see RandomState
    };
    const Case cases[] = {
        {"one_vector", 8, false, false},
        {"three_vectors", 24, false, false},
        {"full_network", 256, false, false},
        {"not_whole_vectors", 12, false, false},
        {"too_many_for_a_byte", 264, false, false},
        {"value_out_of_range", 256, true, false},
        {"balanced_one_vector", 16, false, true},
        {"balanced_half_vectors", 24, false, true},
        {"balanced_three_vectors", 48, false, true},
        {"balanced_full_network", 256, false, true},
        {"balanced_frequency_out_of_range", 256, true, true},
        {"lanes_lowest_balance", 256, false, true, kLowestLaneBalance},
        {"lanes_palette_balance", 256, false, true, 256},
        {"lanes_highest_balance", 256, false, true, kHighestLaneBalance},
        {"lanes_one_vector", 16, false, true, 256},
        {"lanes_three_vectors", 48, false, true, 1000},
        {"lanes_frequency_below_the_balance", 256, true, true, 256},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const State start = RandomState(c.neurons, seed, c.outlier, c.balanced, c.lanesBalance);
#if TINTSORT_HAVE_AVX2
            // Built for the lanes: the comparison runs them, or, with the
            // outlier, their fallback.
            if (c.lanesBalance > 0) {
                ASSERT_EQ(ThroughLanes(start).has_value(), !c.outlier);
            }
#endif
            ASSERT_NO_FATAL_FAILURE(ExpectSameCalls(start, seed));
        }
    }
}

TEST(WinnerSearch, TrainingEndsInThePlainState) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 competition in this build or on this CPU";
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
    // A palette's 256 neurons, and 80, whose balance of 819 is the most the
    // lanes take from Init.
    for (int neurons : {256, 80}) {
        for (const auto& [name, pixels] : pictures) {
            SCOPED_TRACE(name + ", " + std::to_string(neurons) + " neurons");
            std::vector<State> states;
            for (Competition c : {Competition::kPlain, Competition::kAvx2}) {
                NeuralNet net(neurons, c);
                std::vector<Rgb> sample = pixels;
                net.Init(reinterpret_cast<const unsigned char*>(sample.data()), 3 * static_cast<int>(sample.size()), 1);
                net.Train();
                states.push_back(StateOf(net));
            }
            EXPECT_TRUE(states[0].neurons == states[1].neurons);
            EXPECT_TRUE(states[0].bias == states[1].bias);
            EXPECT_TRUE(states[0].frequency == states[1].frequency);
        }
    }
}

#if TINTSORT_HAVE_AVX2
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

TEST(WinnerSearch, LanesTakeJustTheStatesTrainingKeeps) {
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
        State state = RandomState(256, 5, false, true, 256);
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
    const __m256i decayAddend = DecayAddend(balance);
    for (std::size_t i = 0; i < decay.size(); i += LaneNetwork::kLanes) {
        std::uint16_t credits[LaneNetwork::kLanes];
        std::iota(credits, credits + LaneNetwork::kLanes, static_cast<std::uint16_t>(i));
        const __m256i credit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(credits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(decay.data() + i), FrequencyDecay(credit, decayAddend));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(term.data() + i), BiasTerm(credit));
    }
}

TEST(FrequencyLanes, DecayAndBiasTermMatchThePlainArithmetic) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::vector<std::uint16_t> decay(1 << 16), term(1 << 16);
    for (int balance = kLowestLaneBalance; balance <= kHighestLaneBalance; ++balance) {
        LaneArithmetic(balance, decay, term);
        for (int frequency = balance; frequency <= kMaxTrainedFrequency; ++frequency) {
            const auto credit = static_cast<std::size_t>(frequency - balance + kCreditRounding);
            // As CompetePlain has them.
            const int bias = 1024 * (balance - frequency);
            const int plainDecay = frequency >> kFrequencyShift;
            const int plainTerm = -(bias >> kBiasShift);
            if (decay[credit] != plainDecay || term[credit] != plainTerm) {
                FAIL() << "balance " << balance << ", frequency " << frequency << ": decay " << decay[credit] << " for "
                       << plainDecay << ", bias term " << term[credit] << " for " << plainTerm;
            }
        }
    }
}
#endif

// The lanes' limits are exact: for every balance between them each
// frequency from the balance to the top, decayed and perhaps boosted by a
// sample, stays in that range with its credit within 16 bits; one balance
// further out on either side some frequency leaves it.
TEST(FrequencyLanes, TheRangeOfTheLanesHoldsThroughEverySample) {
    for (int balance = kLowestLaneBalance - 1; balance <= kHighestLaneBalance + 1; ++balance) {
        auto inRange = [balance](int frequency) {
            return frequency >= balance && frequency <= kMaxTrainedFrequency && frequency - balance + kCreditRounding <= 0xFFFF;
        };
        bool holds = true;
        for (int frequency = balance; frequency <= kMaxTrainedFrequency && holds; ++frequency) {
            const int decayed = frequency - (frequency >> kFrequencyShift);
            holds = inRange(frequency) && inRange(decayed) && inRange(decayed + kWinnerFrequencyGain);
        }
        EXPECT_EQ(holds, balance >= kLowestLaneBalance && balance <= kHighestLaneBalance) << "balance " << balance;
    }
}

}  // namespace
