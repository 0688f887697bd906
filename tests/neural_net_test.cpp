// SPDX-License-Identifier: MIT
#include "neuquant/neural_net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "neuquant/network_arithmetic.h"
#include "palette.h"
#include "test_support.h"

using namespace tintsort;
using namespace tintsort::classic;

namespace {

std::vector<Rgb> PaletteOf(const std::vector<Rgb>& pixels) {
    Palette p;
    p.Quantize(pixels.data(), static_cast<int>(pixels.size()), kPaletteSize);
    return std::vector<Rgb>(p.entries, p.entries + kPaletteSize);
}

void SetColour(NeuralNet& net, int i, int r, int g, int b) {
    net.neurons[i][0] = r;
    net.neurons[i][1] = g;
    net.neurons[i][2] = b;
}

TEST(NeuQuantize, EmptyPictureGivesTheGreyRamp) {
    const std::vector<Rgb> palette = PaletteOf({});
    for (int i = 0; i < kPaletteSize; ++i) {
        const auto v = static_cast<unsigned char>(i);
        EXPECT_TRUE(palette[static_cast<std::size_t>(i)] == (Rgb{v, v, v})) << i;
    }
}

TEST(NeuralNet, StepIsThreeTimesAPrimeThatDoesNotDivideTheLength) {
    const std::pair<int, int> cases[] = {
        {3, 1497},
        {3 * 1000, 1497},
        {3 * 499, 1473},
        {499 * 491, 1461},
        {3 * 499 * 491, 1461},
        {499 * 491 * 487, 1509},
    };
    for (const auto& [length, step] : cases) EXPECT_EQ(SampleStep(length), step) << length;
}

// Fewer neurons than a palette's: the least step from the golden section of
// the pixels on that shares no factor with their number.
TEST(NeuralNet, SpreadStepIsTheFirstFromTheGoldenSectionCoprimeWithThePixels) {
    const std::pair<int, std::int64_t> cases[] = {
        {0, 0},
        {3, 0},                    // one pixel: 0, and gcd(0, 1) = 1
        {3 * 2, 3},                // 2 x 40503 / 65536 = 1
        {3 * 6, 15},               // 3 and 4 share a factor with 6
        {3 * 1000, 1857},          // 618 is even, 619 is not
        {3 * 4352 * 2448, 19752807},
        {2147483646, 1327202301},  // the most pixels a call takes
    };
    for (const auto& [length, step] : cases) EXPECT_EQ(SpreadSampleStep(length), step) << length;
}

TEST(NeuralNet, InitLaysOutTheGreyRamp) {
    NeuralNet net(256);
    const unsigned char pixel[3] = {1, 2, 3};
    net.Init(pixel, 3, 1);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(net.neurons[i][0], 16 * i);
        EXPECT_EQ(net.neurons[i][2], 16 * i);
        EXPECT_EQ(net.neurons[i][3], 0);
        EXPECT_EQ(net.frequency[i], 256);
        EXPECT_EQ(net.bias[i], 0);
    }
}

TEST(NeuralNet, BoostsTheNearestButReturnsTheBiasedWinner) {
    NeuralNet net(4);
    const unsigned char pixel[3] = {10, 10, 10};  // 160 on the neuron scale
    net.Init(pixel, 3, 1);
    SetColour(net, 0, 400, 400, 400);  // distance 720
    SetColour(net, 1, 160, 160, 160);  // distance 0: nearest
    // The bias weighs 4 / 256 for 4 neurons: 1280 << 12 takes 20 off.
    SetColour(net, 2, 170, 160, 160);  // distance 10, the bias makes it -10
    SetColour(net, 3, 150, 160, 160);  // distance 10 again: a tie it loses by index
    net.bias[2] = 1280 << 12;
    net.bias[3] = 1280 << 12;
    const int frequencies[4] = {2048, 1023, 4096, 0};
    std::copy(frequencies, frequencies + 4, net.frequency);

    EXPECT_EQ(net.FindWinner(pixel), 2);
    // Every neuron decays by frequency >> 10 and gains that << 10 of bias;
    // the nearest then gains 64 of frequency and loses 65536 of bias.
    const int expectedFrequency[4] = {2046, 1023 + 64, 4092, 0};
    const int expectedBias[4] = {2048, 0 - 65536, (1280 << 12) + 4096, 1280 << 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(net.frequency[i], expectedFrequency[i]) << i;
        EXPECT_EQ(net.bias[i], expectedBias[i]) << i;
    }
}

// (bias >> 12) x N / 256, truncating toward zero: the shift rounds down,
// the division toward zero.
TEST(NeuralNet, TheBiasWeighsNOver256) {
    struct Case {
        int bias, neurons, weighed;
    };
    const Case cases[] = {
        {7 << 12, 256, 7},        // a palette's network: the bias >> 12 itself
        {-(3 << 12), 256, -3},
        {-1, 256, -1},            // the shift rounds down
        {-1, 255, 0},             // -255 / 256 truncates to 0
        {-(3 << 12), 100, -1},    // -300 / 256
        {(5 << 12) + 4095, 100, 1},
        {-(1 << 26), 16, -1024},  // the most negative bias training reaches
        {1 << 18, 2, 0},          // 64 x 2 / 256
    };
    for (const Case& c : cases) EXPECT_EQ(WeightedBias(c.bias, c.neurons), c.weighed) << c.bias << ", " << c.neurons;
}

TEST(NeuralNet, EqualDistancesGoToTheLowestIndex) {
    NeuralNet net(8);
    const unsigned char pixel[3] = {0, 0, 0};
    net.Init(pixel, 3, 1);
    for (int i = 0; i < 8; ++i) SetColour(net, i, 50, 50, 50);
    EXPECT_EQ(net.FindWinner(pixel), 0);
    EXPECT_EQ(net.frequency[0], 8192 - 8 + 64);  // 65536 / 8, decayed, then boosted
}

TEST(NeuralNet, MovesTruncateTowardZero) {
    NeuralNet net(8);
    const unsigned char pixel[3] = {10, 0, 0};
    net.Init(pixel, 3, 1);
    // Differences 163 - 160 = 3 and 0 - 0, 5 - 0: half of 3 is 1, half of -3 is -1.
    SetColour(net, 2, 163, 0, 5);
    net.PullNeuron(512, 2, pixel);
    EXPECT_EQ(net.neurons[2][0], 162);
    EXPECT_EQ(net.neurons[2][1], 0);
    EXPECT_EQ(net.neurons[2][2], 3);
    SetColour(net, 2, 157, 0, 0);
    net.PullNeuron(512, 2, pixel);
    EXPECT_EQ(net.neurons[2][0], 158);  // 157 - (-3 / 2) = 157 + 1
}

TEST(NeuralNet, NeighbourWeightsFallWithTheSquareOfTheDistance) {
    NeuralNet net(256);
    net.FillNeighbourWeights(3, 1000);
    EXPECT_EQ(net.neighbourWeights[0], 256000);
    EXPECT_EQ(net.neighbourWeights[1], 227000);  // (9 - 1) x 256 / 9 = 227
    EXPECT_EQ(net.neighbourWeights[2], 142000);  // (9 - 4) x 256 / 9 = 142
    EXPECT_EQ(net.neighbourWeights[3], 0);       // beyond the radius: untouched

    net.FillNeighbourWeights(32, 1024);
    EXPECT_EQ(net.neighbourWeights[0], 262144);
    EXPECT_EQ(net.neighbourWeights[31], 15360);  // (1024 - 961) x 256 / 1024 = 15
}

TEST(NeuralNet, NeighboursMoveByDistanceWithinTheRadius) {
    NeuralNet net(24);  // three weights
    const unsigned char pixel[3] = {100, 100, 100};  // 1600 on the neuron scale
    net.Init(pixel, 3, 1);
    for (int i = 0; i < 24; ++i) SetColour(net, i, 0, 0, 0);
    net.neighbourWeights[0] = 1 << 30;  // never used: it would overflow the move
    net.neighbourWeights[1] = 262144;   // distance 1: the whole way
    net.neighbourWeights[2] = 131072;   // distance 2: half way
    net.PullNeighbours(3, 1, pixel);
    const int expected[8] = {1600, 0, 1600, 800, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(net.neurons[i][0], expected[i]) << i;

    // At the top end the range stops at the last neuron.
    for (int i = 0; i < 24; ++i) SetColour(net, i, 0, 0, 0);
    net.PullNeighbours(3, 23, pixel);
    const int atEnd[8] = {0, 0, 0, 0, 0, 800, 1600, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(net.neurons[16 + i][0], atEnd[i]) << 16 + i;
}

TEST(NeuQuantize, SmallPicturesTrainWithoutFault) {
    const Rgb c{200, 30, 90};
    // One sample at full rate moves the winner onto the pixel.
    const std::vector<Rgb> one = PaletteOf({c});
    EXPECT_NE(std::find(one.begin(), one.end(), c), one.end());
    for (int n : {2, 3, 98, 99, 100, 101, 498, 499, 500}) {
        SCOPED_TRACE(n);
        const std::vector<Rgb> pixels = RandomPixels(n, static_cast<std::uint32_t>(n));
        const std::vector<Rgb> before = pixels;
        const std::vector<Rgb> palette = PaletteOf(pixels);
        EXPECT_EQ(palette.size(), 256u);
        EXPECT_TRUE(pixels == before);
        EXPECT_TRUE(PaletteOf(pixels) == palette);  // no state carried between runs
    }
}

TEST(NeuQuantize, FillsOnlyTheRequestedEntries) {
    const std::vector<Rgb> pixels = RandomPixels(5000, 2);
    const std::vector<Rgb> all = PaletteOf(pixels);
    Palette p;
    for (Rgb& e : p.entries) e = Rgb{7, 7, 7};
    p.Quantize(pixels.data(), 5000, 100);
    for (int i = 0; i < kPaletteSize; ++i) {
        EXPECT_TRUE(p.entries[i] == (i < 100 ? all[static_cast<std::size_t>(i)] : Rgb{0, 0, 0})) << i;
    }
}

}  // namespace
