// The AVX2 network passes against the plain loops: the same winner, and the
// same neurons, biases and frequencies after every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "neural_net.h"
#include "test_support.h"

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

// A mid-training state: colours within 0 to 255 x 16, many rows repeated
// (ties), frequencies below and above the 1024 at which they start to decay.
// Unbalanced, its biases are both multiples of 1024 and not, unrelated to the
// frequencies; balanced, they follow from them as in training, with
// frequencies out to both ends of their range, where the biased distances are
// largest and smallest. `outlier` puts one colour value far outside the
// training range, where no distance key fits its lane any more; for a
// balanced state it lifts one frequency (and its bias) past
// that range, where the biased key no longer fits.
State RandomState(int count, std::uint32_t seed, bool outlier, bool balanced) {
    Lcg r(seed);
    State s;
    const int palette[4] = {0, 1600, 1601, 4080};
    for (int i = 0; i < count; ++i) {
        const bool repeated = r.Below(3) == 0;
        for (int c = 0; c < 3; ++c) s.neurons.push_back(repeated ? palette[r.Below(4)] : r.Below(4081));
        s.neurons.push_back(0);
        if (balanced) {
            const int ends[4] = {0, 1, kMaxTrainedFrequency, r.Below(kMaxTrainedFrequency + 1)};
            const int frequency = r.Below(2) == 0 ? r.Below(1024) : ends[r.Below(4)];
            s.frequency.push_back(frequency);
            s.bias.push_back(1024 * (65536 / count - frequency));
            continue;
        }
        const int bias = r.Below(1 << 21) - (1 << 20);
        s.bias.push_back(r.Below(2) == 0 ? bias * 1024 : bias);
        s.frequency.push_back(r.Below(2) == 0 ? r.Below(1024) : r.Below(1 << 20));
    }
    if (outlier && balanced) {
        const auto i = static_cast<std::size_t>(r.Below(count));
        s.frequency[i] = 1 << 20;
        s.bias[i] = 1024 * (65536 / count - s.frequency[i]);
        return s;
    }
    if (outlier) s.neurons[4 * static_cast<std::size_t>(r.Below(count)) + 1] = r.Below(2) == 0 ? -(1 << 24) : 1 << 24;
    return s;
}

bool Avx2Runs() { return NeuralNet::FastestCompetition() == Competition::kAvx2; }

TEST(WinnerSearch, FindWinnerMatchesThePlainLoopCallByCall) {
    if (!Avx2Runs()) GTEST_SKIP() << "no AVX2 competition in this build or on this CPU";
    struct Case {
        const char* name;
        int neurons;
        bool outlier;
        bool balanced;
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
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            NeuralNet plain(c.neurons, Competition::kPlain);
            NeuralNet fast(c.neurons, Competition::kAvx2);
            const State start = RandomState(c.neurons, seed, c.outlier, c.balanced);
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
    pictures.emplace_back("chelsea", SamplePixels("chelsea.bmp"));
    for (const auto& [name, pixels] : pictures) {
        SCOPED_TRACE(name);
        std::vector<State> states;
        for (Competition c : {Competition::kPlain, Competition::kAvx2}) {
            NeuralNet net(256, c);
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

}  // namespace
